// Per-user installation and removal.
#pragma once

#include <string>

#include "core/paths.h"
#include "core/status.h"
#include "platform/platform.h"

namespace nevo {

// Copies the running executable into the install directory and registers it
// for the user; returns the installed executable's path.
Result<std::string> install(Platform& platform, const Paths& paths);

// Asks the user and removes the installation and the data directory.
void uninstall(Platform& platform, const Paths& paths);

}  // namespace nevo
