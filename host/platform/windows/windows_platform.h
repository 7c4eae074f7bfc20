// The Windows platform: Win32, COM and WebView2.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace nevo {

std::unique_ptr<Platform> makeWindowsPlatform();

// The message shown when the WebView2 runtime is missing, after which the
// page opens in the user's browser.
extern const char kMissingWebViewMessage[];

}  // namespace nevo
