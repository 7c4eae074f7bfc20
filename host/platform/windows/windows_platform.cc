#include "platform/windows/windows_platform.h"

// clang-format off
#include <windows.h>  // before the system headers that build on it
// clang-format on
#include <bcrypt.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "core/path.h"
#include "platform/windows/text.h"
#include "platform/windows/webview_window.h"

namespace nevo {

const char kMissingWebViewMessage[] =
    "Nevo tarvitsee Microsoft Edge WebView2 -komponentin. Lataa se osoitteesta "
    "https://developer.microsoft.com/microsoft-edge/webview2/\n\n"
    "Sillä välin Nevo avautuu selaimessa.";

namespace {

// A later start of the same installation finds the running one by this
// hidden window, named like the instance, and asks it to show itself.
constexpr wchar_t kHandOverClass[] = L"NevoKaynnistys";
constexpr UINT kPresentRequest = WM_APP + 1;

void openInBrowser(const std::string& url) {
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  if (reinterpret_cast<INT_PTR>(result) <= 32) logLine("selaimen avaaminen epäonnistui: " + url);
}

class WindowsPlatform : public Platform {
 public:
  std::string env(const std::string& name) override {
    const std::wstring wide = widen(name);
    const DWORD n = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (n == 0) return "";
    std::wstring value(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(wide.c_str(), value.data(), n);
    value.resize(got < n ? got : 0);
    return narrow(value);
  }

  std::string homeDir() override { return env("USERPROFILE"); }

  std::string executablePath() override {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
      if (n == 0) return "";
      if (n < path.size()) return narrow(path.substr(0, n));
      path.resize(path.size() * 2);
    }
  }

  bool pathsIgnoreCase() override { return true; }

  Status randomBytes(unsigned char* out, std::size_t n) override {
    const NTSTATUS status =
        BCryptGenRandom(nullptr, out, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status != 0) {
      return Status::Error("satunnaislukujen lähde: virhe " +
                           std::to_string(static_cast<unsigned long>(status)));
    }
    return Status();
  }

  void message(const std::string& text) override {
    MessageBoxW(nullptr, widen(text).c_str(), L"Nevo", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  }

  Status startProcess(const std::string& exe, const std::vector<std::string>& args) override {
    std::wstring line = commandLine(exe, args);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(widen(exe).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &si, &pi)) {
      return Status::Error(errorText("käynnistys " + exe, GetLastError()));
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return Status();
  }

  bool claimInstance(const std::string& path, std::function<void()> onPresent) override {
    // The folder part of path has no meaning for a named mutex; the name
    // carries the installation's digest.
    const std::wstring name = widen(baseName(path));
    HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
    const DWORD err = GetLastError();
    if (mutex && err != ERROR_ALREADY_EXISTS) {
      mutex_ = mutex;
      listenForPresent(name, std::move(onPresent));
      return true;
    }
    if (mutex) CloseHandle(mutex);
    if (!mutex) return true;  // no mutex to be had: run anyway
    askToPresent(name);
    return false;
  }

  void releaseInstance() override {
    if (mutex_) CloseHandle(mutex_);
    mutex_ = nullptr;
  }

  Status startGui() override {
    if (guiChecked_) return guiStatus_;
    guiChecked_ = true;
    // The web view and the shell's objects live in the main thread's apartment.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    Result<WebViewRuntime> runtime = findWebViewRuntime();
    if (!runtime.ok()) {
      // Without the view the page still works in a browser: the start takes
      // the road of one without a window, and says so there (showInBrowser).
      guiStatus_ = runtime.status();
      return guiStatus_;
    }
    runtime_ = runtime.value();
    return guiStatus_;
  }

  Result<std::unique_ptr<Window>> createWindow(const WindowOptions& options) override {
    Result<std::unique_ptr<Window>> window = createWebViewWindow(runtime_, options);
    if (!window.ok()) {
      return Status::Error(
          "Nevo tarvitsee Microsoft Edge WebView2 -komponentin. Lataa se osoitteesta "
          "https://developer.microsoft.com/microsoft-edge/webview2/ (" +
          window.status().message() + ")");
    }
    return window;
  }

  void showInBrowser(const std::string& url) override {
    // Said only here, once this process holds the instance: a later start
    // hands over to it instead of asking again.
    if (guiChecked_ && !guiStatus_.ok()) message(kMissingWebViewMessage);
    {
      std::lock_guard<std::mutex> guard(browserLock_);
      browserUrl_ = url;
    }
    openInBrowser(url);
  }

 private:
  // The hidden window lives on a thread of its own, which calls onPresent
  // when a later start knocks; a page shown in the browser is opened again.
  void listenForPresent(const std::wstring& name, std::function<void()> onPresent) {
    std::thread([this, name, onPresent = std::move(onPresent)] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = DefWindowProcW;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = kHandOverClass;
      RegisterClassExW(&wc);
      HWND hwnd = CreateWindowExW(0, kHandOverClass, name.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, wc.hInstance, nullptr);
      if (!hwnd) return;
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == kPresentRequest) {
          onPresent();
          std::string url;
          {
            std::lock_guard<std::mutex> guard(browserLock_);
            url = browserUrl_;
          }
          if (!url.empty()) openInBrowser(url);
          continue;
        }
        DispatchMessageW(&msg);
      }
    }).detach();
  }

  static void askToPresent(const std::wstring& name) {
    HWND knock = FindWindowExW(HWND_MESSAGE, nullptr, kHandOverClass, name.c_str());
    if (knock) {
      // The started program may give the foreground on; the running one
      // then raises its own window.
      DWORD pid = 0;
      GetWindowThreadProcessId(knock, &pid);
      AllowSetForegroundWindow(pid);
      PostMessageW(knock, kPresentRequest, 0, 0);
      return;
    }
    // A program of another make holding the mutex: raise a window by the title.
    HWND window = FindWindowW(kWindowClass, L"Nevo");
    if (!window) return;
    ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
  }

  HANDLE mutex_ = nullptr;
  bool guiChecked_ = false;
  Status guiStatus_;
  WebViewRuntime runtime_;
  std::mutex browserLock_;
  std::string browserUrl_;
};

}  // namespace

std::unique_ptr<Platform> makeWindowsPlatform() { return std::make_unique<WindowsPlatform>(); }

}  // namespace nevo
