// Per-user installation and removal: the install directory, the menu and
// desktop entries, the ".nevo" association and the link in ~/.local/bin.
#pragma once

#include <string>
#include <vector>

#include "core/build_config.h"
#include "core/paths.h"
#include "core/status.h"
#include "platform/platform.h"

namespace nevo {

constexpr const char* kMimeType = "application/x-nevo-project";
constexpr const char* kRemovalQuestion =
    "Poistetaanko Nevo? Tallennetut projektit ja kartat säilyvät.";

// Copies the running executable into the install directory and registers it
// for the user; returns the installed executable's path.
Result<std::string> install(Platform& platform, const Paths& paths,
                            const std::string& version = kVersion);

// Puts a copy of the running executable at target: first target + ".uusi",
// then the old target is kept as target + ".vanha" and the copy is renamed
// over target, so that target never goes missing.
Status copySelf(Platform& platform, const std::string& target);

// Gives the file at from the second name to (a hard link; a copy where the
// file system has none). to must not exist.
Status keepSecondName(const std::string& from, const std::string& to);

// The desktop entries: the menu's, then the desktop folder's when there is one.
std::vector<std::string> shortcuts(Platform& platform, const Paths& paths);

// Writes the desktop entries, which carry the displayed version.
void setDisplayVersion(Platform& platform, const Paths& paths, const std::string& version);

// Asks the user and removes the installation and the data directory.
void uninstall(Platform& platform, const Paths& paths);

// The text of nevo.desktop.
std::string desktopEntry(const Paths& paths, const std::string& version);
// One argument of a desktop entry's Exec line, quoted and escaped.
std::string execArgument(const std::string& argument);
// mimeapps.list text with Nevo made (or no longer) the default for projects.
std::string withDefaultApplication(const std::string& mimeapps, bool makeDefault);

}  // namespace nevo
