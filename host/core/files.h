// Whole-file reads and atomic replacement.
#pragma once

#include <string>

#include "core/status.h"

namespace nevo {

// Writes bytes to path + ".tmp" (mode rw-r--r--) and renames it over path. A
// failed write leaves path untouched and removes the side file. Writers of the same path in this
// process take turns, so concurrent writes never mix in the shared side file. A stale side file is
// removed first, never written through (it may be a symlink).
Status writeAtomic(const std::string& path, const std::string& bytes);

Result<std::string> readFile(const std::string& path);

// The system's text for errno, with the operation and path in front:
// "open /x/y.tmp: Permission denied".
Status systemError(const std::string& op, const std::string& path, int err);

}  // namespace nevo
