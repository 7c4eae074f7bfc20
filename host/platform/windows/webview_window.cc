/*
 * Finds a WebView2 runtime and shows the program's page in one Win32 window around it.
 * createWebViewWindow calls open(), which pumps messages until the asynchronous environment and
 * controller have arrived. The view belongs to the thread that opened it; work from other threads
 * goes through dispatch, which queues a function and wakes the window procedure to run it there.
 * navigate records the page's origin, against which the navigation and message handlers judge each
 * address, so start scripts and the message handler belong before it.
 */
#include "platform/windows/webview_window.h"

// clang-format off
#include <windows.h>  // before the system headers that build on it
// clang-format on
#include <commdlg.h>
#include <shellapi.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "core/log.h"
#include "core/origin.h"
#include "core/path.h"
#include "platform/windows/text.h"
#include "platform/windows/webview2_api.h"

namespace nevo {
namespace {

// The stable channel's registration; the runtime's folder is its EBWebView value.
constexpr wchar_t kRuntimeClientState[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

bool fileExists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring registryText(HKEY root, const wchar_t* key, const wchar_t* name) {
  wchar_t buffer[1024];
  // The size is in bytes, and one character is held back: at most 2046 bytes are filled, so the
  // zero written below lands at index 1023 at the latest. A longer value makes the call fail and
  // reads as none.
  DWORD size = sizeof buffer - sizeof(wchar_t);
  // The runtime's updater registers itself in the 32-bit view.
  if (RegGetValueW(root, key, name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY, nullptr, buffer,
                   &size) != ERROR_SUCCESS)
    return L"";
  buffer[size / sizeof(wchar_t)] = L'\0';
  return buffer;
}

std::wstring clientDllIn(std::wstring folder) {
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

// The folder of the running program, not the current directory, without a final slash.
std::wstring moduleFolder() {
  wchar_t path[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  std::wstring p(path, n);
  const std::size_t slash = p.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"" : p.substr(0, slash);
}

// A COM object for one handler interface around a function; the view holds
// a reference for as long as it may call it.
template <class Interface, class... Args>
class Handler : public Interface {
 public:
  // The count starts at one, the creator's reference. The creator registers the object and then
  // calls Release; from there on the view's references alone keep it and its captured function
  // alive.
  Handler(const GUID& iid, std::function<HRESULT(Args...)> fn) : iid_(iid), fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied out first, because after the delete refs_ no longer exists.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  // Private, so that Release is the one way to end the object and none can be put on the stack.
  virtual ~Handler() = default;
  GUID iid_;
  std::function<HRESULT(Args...)> fn_;
  std::atomic<ULONG> refs_{1};
};

// Callers name the interface and Invoke's argument types; the function's own type is deduced.
template <class Interface, class... Args, class Fn>
Interface* makeHandler(const GUID& iid, Fn fn) {
  return new Handler<Interface, Args...>(iid, std::function<HRESULT(Args...)>(std::move(fn)));
}

// A text the view allocated for us.
std::string takeText(LPWSTR text) {
  std::string out = narrow(text);
  if (text) CoTaskMemFree(text);
  return out;
}

void openInBrowser(const std::string& url) {
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // ShellExecuteW's result is a number in the guise of a handle: above 32 means success.
  if (reinterpret_cast<INT_PTR>(result) <= 32) logLine("selaimen avaaminen epäonnistui: " + url);
}

// Runs the calling thread's messages until done() holds.
void pumpUntil(const std::function<bool()>& done) {
  MSG msg;
  // done() can turn true only through a message dispatched here, so it is tested before each
  // blocking GetMessageW. A quit message or an error also ends the loop, with done() still false,
  // and callers must check their result.
  while (!done() && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

constexpr UINT kWake = WM_APP;  // the dispatch queue has work

class WebViewWindow : public Window {
 public:
  ~WebViewWindow() override {
    // The view goes before the controller, and the controller is closed while its parent window
    // still exists. Each part may be null, since open() can fail at any step.
    if (webview_) webview_->Release();
    if (controller_) {
      controller_->Close();
      controller_->Release();
    }
    if (hwnd_) {
      // Cuts the window off from this object first: DestroyWindow sends messages at once, and the
      // procedure would otherwise act on a half-destroyed object and post a quit.
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      DestroyWindow(hwnd_);
    }
  }

  Status open(const WebViewRuntime& runtime, const WindowOptions& options) {
    // A class name can be registered once per process; a second window would fail here without
    // this flag.
    static bool registered = false;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!registered) {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = &WebViewWindow::proc;
      wc.hInstance = instance;
      wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
      wc.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));      // the default application icon
      wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
      wc.lpszClassName = kWindowClass;
      if (!RegisterClassExW(&wc)) return Status::Error(errorText("ikkunaluokka", GetLastError()));
      registered = true;
    }
    // Centres the window: a 1200 wide window on a 1920 wide screen starts at (1920 - 1200) / 2 =
    // 360.
    const int x = (GetSystemMetrics(SM_CXSCREEN) - options.width) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - options.height) / 2;
    hwnd_ = CreateWindowExW(0, kWindowClass, widen(options.title).c_str(), WS_OVERLAPPEDWINDOW, x,
                            y, options.width, options.height, nullptr, nullptr, instance, nullptr);
    if (!hwnd_) return Status::Error(errorText("ikkuna", GetLastError()));
    // Messages sent during CreateWindowExW come before this line, find no object and get the
    // default treatment. The stored address is also why the object may not move.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    CreateDirectoryW(widen(options.dataFolder).c_str(), nullptr);
    // Both callbacks report through these two locals. The outer one sets finished only on failure,
    // since its success merely starts the second step.
    bool finished = false;
    HRESULT failure = S_OK;
    auto* created = makeHandler<wv2::EnvironmentCompletedHandler, HRESULT, wv2::Environment*>(
        wv2::kIidEnvironmentCompleted,
        [&](HRESULT error, wv2::Environment* environment) -> HRESULT {
          // A success code with a null object counts as a failure too, recorded as E_FAIL. The
          // callback itself still answers S_OK, as the error is reported by open().
          if (FAILED(error) || !environment) {
            failure = FAILED(error) ? error : E_FAIL;
            finished = true;
            return S_OK;
          }
          auto* ready = makeHandler<wv2::ControllerCompletedHandler, HRESULT, wv2::Controller*>(
              wv2::kIidControllerCompleted, [&](HRESULT e, wv2::Controller* controller) -> HRESULT {
                if (FAILED(e) || !controller) {
                  failure = FAILED(e) ? e : E_FAIL;
                } else {
                  // The controller is lent for this call only; the destructor gives this reference
                  // back.
                  controller->AddRef();
                  controller_ = controller;
                }
                finished = true;
                return S_OK;
              });
          const HRESULT hr = environment->CreateCoreWebView2Controller(hwnd_, ready);
          ready->Release();
          // No controller callback follows a failed start, so finished must be set here or the
          // pump would wait for nothing.
          if (FAILED(hr)) {
            failure = hr;
            finished = true;
          }
          return S_OK;
        });
    const HRESULT started = startEnvironment(runtime, widen(options.dataFolder), created);
    created->Release();
    // Returns before the pump for the same reason: the environment callback will not come.
    if (FAILED(started)) return Status::Error(hresultText(started));
    pumpUntil([&] { return finished; });
    if (!controller_) return Status::Error(hresultText(failure));
    if (FAILED(controller_->get_CoreWebView2(&webview_)) || !webview_)
      return Status::Error("WebView2-näkymää ei saatu");

    wv2::Settings* settings = nullptr;
    if (SUCCEEDED(webview_->get_Settings(&settings)) && settings) {
      // These take effect at the next navigation, so they are set before navigate() loads the
      // first page.
      settings->put_AreDevToolsEnabled(FALSE);
      settings->put_AreDefaultContextMenusEnabled(FALSE);
      settings->put_IsStatusBarEnabled(FALSE);
      settings->put_AreHostObjectsAllowed(FALSE);
      settings->Release();
    }
    // Overwritten by each registration, because no handler is removed before the view ends.
    wv2::Token token = 0;
    auto* starting =
        makeHandler<wv2::NavigationStartingHandler, wv2::WebView*, wv2::NavigationStartingArgs*>(
            wv2::kIidNavigationStarting,
            [this](wv2::WebView*, wv2::NavigationStartingArgs* args) -> HRESULT {
              LPWSTR uri = nullptr;
              args->get_Uri(&uri);
              const std::string url = takeText(uri);
              // Reads ownOrigin_ at each event, not at registration, so it follows the latest
              // navigate(). An address that belongs neither in the view nor in the browser is
              // cancelled and dropped.
              const Navigation where = navigationFor(ownOrigin_, url);
              if (where == Navigation::InView) return S_OK;
              args->put_Cancel(TRUE);
              if (where == Navigation::InBrowser) openInBrowser(url);
              return S_OK;
            });
    webview_->add_NavigationStarting(starting, &token);
    // Frames may not lead elsewhere either.
    webview_->add_FrameNavigationStarting(starting, &token);
    starting->Release();
    auto* newWindow =
        makeHandler<wv2::NewWindowRequestedHandler, wv2::WebView*, wv2::NewWindowRequestedArgs*>(
            wv2::kIidNewWindowRequested,
            [](wv2::WebView*, wv2::NewWindowRequestedArgs* args) -> HRESULT {
              // The program has one window: another address goes to the browser.
              LPWSTR uri = nullptr;
              args->get_Uri(&uri);
              const std::string url = takeText(uri);
              // Set before the address is judged, so an address that is then dropped opens no
              // popup either.
              args->put_Handled(TRUE);
              if (navigationFor("", url) == Navigation::InBrowser) openInBrowser(url);
              return S_OK;
            });
    webview_->add_NewWindowRequested(newWindow, &token);
    newWindow->Release();
    // The size messages of the window's creation came before there was a controller, so the view
    // has to be given its bounds once by hand.
    fitView();
    controller_->put_IsVisible(TRUE);
    return Status();
  }

  void setIcon(const std::string& icoPath) override {
    HANDLE icon = LoadImageW(nullptr, widen(icoPath).c_str(), IMAGE_ICON, 0, 0,
                             LR_LOADFROMFILE | LR_DEFAULTSIZE);
    // A file that cannot be loaded leaves the class's icon in place.
    if (!icon) return;
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  }

  // This is what first shows the window, which open() creates without WS_VISIBLE.
  void maximize() override {
    ShowWindow(hwnd_, SW_MAXIMIZE);
    UpdateWindow(hwnd_);
    fitView();
  }

  void addStartScript(const std::string& js) override {
    if (!webview_) return;
    // The page's first load must find the script, so its registration is
    // waited for.
    bool done = false;
    auto* added = makeHandler<wv2::AddScriptCompletedHandler, HRESULT, LPCWSTR>(
        wv2::kIidAddScriptCompleted, [&done](HRESULT, LPCWSTR) -> HRESULT {
          done = true;
          return S_OK;
        });
    // The wait depends on a successful start, since the callback comes only then. Window messages
    // are handled meanwhile, so other code of this class can run inside this call.
    if (SUCCEEDED(webview_->AddScriptToExecuteOnDocumentCreated(widen(js).c_str(), added)))
      pumpUntil([&done] { return done; });
    added->Release();
  }

  // A script expression for the page to call. It must be given a string: the receiving side drops
  // anything else.
  std::string postFunction() const override {
    return "function (text) { window.chrome.webview.postMessage(text); }";
  }

  // A second call replaces the function but does not register again; two registrations would
  // deliver each message twice.
  void onMessage(std::function<void(const std::string&)> handler) override {
    handler_ = std::move(handler);
    if (messagesHooked_ || !webview_) return;
    messagesHooked_ = true;
    auto* received =
        makeHandler<wv2::WebMessageReceivedHandler, wv2::WebView*, wv2::WebMessageReceivedArgs*>(
            wv2::kIidWebMessageReceived,
            [this](wv2::WebView*, wv2::WebMessageReceivedArgs* args) -> HRESULT {
              // Only the page of the window's own origin may call the host.
              LPWSTR source = nullptr;
              args->get_Source(&source);
              // The sender is checked before the text is even read. Before navigate() has set an
              // origin there is no page of our own to compare with.
              if (navigationFor(ownOrigin_, takeText(source)) != Navigation::InView) return S_OK;
              LPWSTR text = nullptr;
              if (FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;
              const std::string message = takeText(text);
              if (handler_) handler_(message);
              return S_OK;
            });
    wv2::Token token = 0;
    webview_->add_WebMessageReceived(received, &token);
    received->Release();
  }

  void navigate(const std::string& url) override {
    // Must come before Navigate: the starting handler compares the new address with this origin,
    // and with the old one it could cancel the program's own page.
    ownOrigin_ = originOf(url);
    if (webview_) webview_->Navigate(widen(url).c_str());
  }

  void run() override {
    MSG msg;
    // GetMessageW gives 0 for the quit message and -1 for an error, so both end the loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  // May be called from any thread while the window exists. The lock is released before the wake is
  // posted. Several wakes may find their work already done by the first, and drain then simply
  // returns.
  void dispatch(std::function<void()> fn) override {
    {
      std::lock_guard<std::mutex> guard(queueLock_);
      queue_.push_back(std::move(fn));
    }
    PostMessageW(hwnd_, kWake, 0, 0);
  }

  void eval(const std::string& js) override {
    if (webview_) webview_->ExecuteScript(widen(js).c_str(), nullptr);
  }

  // The quit message goes to the calling thread's queue, so this ends run() only when called on
  // the window's thread; others go through dispatch.
  void terminate() override { PostQuitMessage(0); }

  void present() override {
    // Restoring is limited to a minimized window, because SW_RESTORE would shrink a maximized one.
    if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
    SetForegroundWindow(hwnd_);
  }

  // The dialog blocks its own thread, so the page stays alive behind it; done comes back through
  // dispatch and runs on the window's thread. The thread is detached and uses this object at the
  // end, so the window must outlive an open dialog.
  void fileDialog(const DialogRequest& request, std::function<void(DialogOutcome)> done) override {
    const HWND owner = hwnd_;
    std::thread([this, owner, request, done = std::move(done)] {
      // The dialog's shell parts are COM objects of this thread's own apartment.
      const HRESULT com =
          CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
      DialogOutcome outcome = showFileDialog(owner, request);
      // Paired with a successful CoInitializeEx only, where S_FALSE counts as success as well.
      if (SUCCEEDED(com)) CoUninitialize();
      dispatch([done, outcome] { done(outcome); });
    }).detach();
  }

 private:
  // A loader DLL wins over a client DLL found directly. The library stays loaded, because the view
  // runs its code from then on. A missing library and a missing entry point give the same error.
  static HRESULT startEnvironment(const WebViewRuntime& runtime, const std::wstring& dataFolder,
                                  wv2::EnvironmentCompletedHandler* handler) {
    if (!runtime.loader.empty()) {
      HMODULE loader = LoadLibraryW(widen(runtime.loader).c_str());
      auto create =
          loader ? reinterpret_cast<wv2::CreateEnvironmentWithOptions>(reinterpret_cast<void*>(
                       GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")))
                 : nullptr;
      if (!create) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
      return create(nullptr, dataFolder.c_str(), nullptr, handler);
    }
    HMODULE client = LoadLibraryW(widen(runtime.clientDll).c_str());
    auto create = client
                      ? reinterpret_cast<wv2::CreateEnvironmentInternal>(reinterpret_cast<void*>(
                            GetProcAddress(client, "CreateWebViewEnvironmentWithOptionsInternal")))
                      : nullptr;
    if (!create) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    return create(true, runtime.fixedVersion ? 1 : 0, dataFolder.c_str(), nullptr, handler);
  }

  static std::string hresultText(HRESULT hr) {
    return errorText("WebView2", static_cast<unsigned long>(hr));
  }

  static DialogOutcome showFileDialog(HWND owner, const DialogRequest& request) {
    // Display text, pattern, and the empty entry that ends the list.
    std::wstring filter = widen(request.filterName);
    filter.push_back(L'\0');
    filter += widen(request.filterPattern);
    filter.push_back(L'\0');
    filter.push_back(L'\0');
    std::string initial = request.name;
    if (request.save && !request.folder.empty() && !request.name.empty())
      initial = request.folder + "\\" + request.name;
    // Holds the suggested name on the way in and the chosen path on the way out. A name of up to
    // 4094 characters is copied; a longer one, or one with a zero inside, leaves the field blank.
    std::wstring buffer(4096, L'\0');
    const std::wstring wide = widen(initial);
    if (wide.find(L'\0') == std::wstring::npos && wide.size() + 1 < buffer.size())
      wide.copy(buffer.data(), wide.size());
    // Named variables, because the structure below keeps bare pointers that must hold until the
    // dialog closes.
    const std::wstring title = widen(request.title);
    const std::wstring folder = widen(request.folder);
    const std::wstring extension = widen(request.defaultExtension);

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.lpstrTitle = title.c_str();
    // OFN_NOCHANGEDIR keeps the dialog from moving the whole process to the folder the user
    // browsed to.
    ofn.Flags = request.save ? OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR |
                                   OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT
                             : OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST |
                                   OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    const BOOL chosen = request.save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    DialogOutcome outcome;
    if (chosen) {
      outcome.path = narrow(buffer.c_str());
      return outcome;
    }
    // Zero means that the user cancelled: the outcome then has an empty path and no error.
    const DWORD code = CommDlgExtendedError();
    if (code != 0)
      outcome.status = Status::Error("tiedostodialogi epäonnistui (" + std::to_string(code) + ")");
    return outcome;
  }

  void fitView() {
    if (!controller_) return;
    RECT bounds;
    GetClientRect(hwnd_, &bounds);
    controller_->put_Bounds(bounds);
  }

  void drain() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard<std::mutex> guard(queueLock_);
        if (queue_.empty()) return;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      // Runs outside the lock, so that a function may itself call dispatch without a deadlock;
      // what it adds is run in this same pass.
      fn();
    }
  }

  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Null before open() stores the object and after the destructor clears it.
    auto* self = reinterpret_cast<WebViewWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self) {
      switch (msg) {
        case kWake:
          self->drain();
          return 0;
        case WM_SIZE:
          self->fitView();
          break;
        case WM_MOVE:
          if (self->controller_) self->controller_->NotifyParentWindowPositionChanged();
          break;
        case WM_ACTIVATE:
          // The keyboard stays with the page whenever the window is activated.
          if (LOWORD(wp) != WA_INACTIVE && self->controller_) self->controller_->MoveFocus(0);
          break;
        case WM_DESTROY:
          // Closing by the user ends here. The handle is forgotten so that the destructor does not
          // destroy the window again, and the quit message ends run().
          self->hwnd_ = nullptr;
          PostQuitMessage(0);
          return 0;
        default:
          break;
      }
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }

  HWND hwnd_ = nullptr;
  wv2::Controller* controller_ = nullptr;
  wv2::WebView* webview_ = nullptr;
  // Set by navigate and read by the event handlers, all on the window's thread, so it needs no
  // lock.
  std::string ownOrigin_;
  bool messagesHooked_ = false;
  std::function<void(const std::string&)> handler_;
  // Guards queue_ alone; the other members belong to the window's thread.
  std::mutex queueLock_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace

// The first hit wins: a loader beside the program, then the folder named in the environment, then
// the registered runtime, the user's before the machine's. Each candidate counts only if its DLL
// is really there, so a stale registration falls through to the next.
Result<WebViewRuntime> findWebViewRuntime() {
  WebViewRuntime runtime;
  const std::wstring loader = moduleFolder() + L"\\WebView2Loader.dll";
  if (fileExists(loader)) {
    runtime.loader = narrow(loader);
    return runtime;
  }
  wchar_t fixed[MAX_PATH * 4];
  const DWORD n =
      GetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", fixed, MAX_PATH * 4);
  // A result of the buffer's size or more means that the value did not fit, and it is passed over
  // like a missing one.
  if (n > 0 && n < MAX_PATH * 4 && fileExists(clientDllIn(fixed))) {
    runtime.clientDll = narrow(clientDllIn(fixed));
    runtime.fixedVersion = true;
    return runtime;
  }
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    const std::wstring folder = registryText(root, kRuntimeClientState, L"EBWebView");
    if (!folder.empty() && fileExists(clientDllIn(folder))) {
      runtime.clientDll = narrow(clientDllIn(folder));
      return runtime;
    }
  }
  return Status::Error("WebView2-komponenttia ei löytynyt");
}

Result<std::unique_ptr<Window>> createWebViewWindow(const WebViewRuntime& runtime,
                                                    const WindowOptions& options) {
  auto window = std::make_unique<WebViewWindow>();
  Status opened = window->open(runtime, options);
  // A window that failed halfway is cleaned up by its destructor as the pointer goes out of scope.
  if (!opened.ok()) return opened;
  return std::unique_ptr<Window>(std::move(window));
}

}  // namespace nevo
