// The entry point's roads: removal, one update check, first-run installation,
// rollback, or the window.
#pragma once

#include <string>
#include <vector>

#include "core/app.h"
#include "core/web_files.h"
#include "platform/platform.h"

namespace nevo {

// The first argument with every leading "/" and "-" removed, lower-cased.
std::string commandWord(const std::string& argument);

// Whether the argument names a project file (extension ".nevo", any case).
bool isProjectArgument(const std::string& argument);

// args[0] is the program; returns the exit code.
int nevoMain(Platform& platform, const std::vector<std::string>& args, WebFiles files);

// The window road, after the single-instance claim: page server, window,
// bindings, message loop. Without a display the page is served for a browser.
int run(App& app, WebFiles files);

}  // namespace nevo
