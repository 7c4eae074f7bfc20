// The Windows platform: Win32, COM and WebView2.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace nevo {

std::unique_ptr<Platform> makeWindowsPlatform();

// The message shown when the WebView2 runtime is missing, after which the
// page opens in the user's browser.
extern const char kMissingWebViewMessage[];

// The first argument of the program's own copy that removes the installation
// once the removing process has ended: then the process id and the folders.
constexpr char kRemovalCommand[] = "--poista-kansiot";
// The body of that command; the exit code.
int finishRemoval(const std::vector<std::string>& args);

}  // namespace nevo
