// The program's one window: a Win32 top-level window hosting a WebView2
// view of the page.
#pragma once

#include <memory>
#include <string>

#include "core/status.h"
#include "platform/platform.h"

namespace nevo {

// Where the installed WebView2 runtime was found.
struct WebViewRuntime {
  std::string loader;     // WebView2Loader.dll beside the program, or ""
  std::string clientDll;  // the runtime's EmbeddedBrowserWebView.dll, or ""
  bool fixedVersion = false;
};

// Looks for the runtime the way its loader does: a loader library beside the
// program; a fixed-version folder named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER;
// the EdgeUpdate registration of the installed runtime (per user, then per
// machine). An error when there is none.
Result<WebViewRuntime> findWebViewRuntime();

// The window class; a later start of the same program finds the window by it
// and the title "Nevo".
constexpr wchar_t kWindowClass[] = L"NevoIkkuna";

// Makes the window and its view; waits (running the message loop) until the
// view is ready or has failed.
Result<std::unique_ptr<Window>> createWebViewWindow(const WebViewRuntime& runtime,
                                                    const WindowOptions& options);

}  // namespace nevo
