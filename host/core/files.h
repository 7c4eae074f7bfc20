// Whole-file reads and atomic replacement.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/status.h"

namespace nevo {

// Mode value for writeAtomic: an existing file keeps its permission bits, a
// new one gets rw-rw-rw- less the umask, as any program's new file would.
constexpr int kUsualMode = -1;

// Replaces path with exactly bytes, so that any reader, and any other process
// writing the same path, sees either the old file or one new file whole.
// Each call writes a side file of its own beside the target ("name.XXXXXXXX.tmp",
// created exclusively, never an existing file or link), flushes it to disk,
// renames it over path and flushes the folder. A failed call removes only its
// own side file and leaves path as it was. When path is a symlink the link is
// replaced, never the file it points to. mode other than kUsualMode gives
// the file exactly those permission bits (0600 for Nevo's private files).
Status writeAtomic(const std::string& path, const std::string& bytes, int mode = kUsualMode);

Result<std::string> readFile(const std::string& path);

// Paths are UTF-8 text everywhere in the host. These hand them to the system
// as such: on Windows the narrow C and C++ calls would read them in the
// system's code page instead.
std::filesystem::path fsPath(const std::string& path);
std::string pathText(const std::filesystem::path& path);
// std::fopen with a UTF-8 path; "e" in mode keeps the file from programs
// started meanwhile where the system knows of that.
std::FILE* openFile(const std::string& path, const char* mode);
// std::rename that replaces an existing file on every system: 0, or -1 with
// errno set.
int renameFile(const std::string& from, const std::string& to);

#ifdef _WIN32
// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD.
std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& text);
// The errno value nearest to a Windows error code, for the texts above.
int errnoFromWindows(unsigned long code);
#endif

// A Finnish text for errno where the user can act on it, else the system's.
std::string systemErrorText(int err);
// That text with the operation and path in front:
// "open /x/y.tmp: ei käyttöoikeutta".
Status systemError(const std::string& op, const std::string& path, int err);

}  // namespace nevo
