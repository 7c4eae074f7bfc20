// The parts of the WebView2 COM interfaces this program calls, declared from
// the public API reference: interface identifiers and the order of each
// vtable. A slot the program never calls keeps its place with loose types.
#pragma once

#include <objbase.h>
#include <windows.h>

namespace nevo {
namespace wv2 {

using Token = long long;  // EventRegistrationToken: one 64-bit value

// {4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D}
constexpr GUID kIidEnvironmentCompleted = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
// {6C4819F3-C9B7-4260-8127-C9F5BDE7F68C}
constexpr GUID kIidControllerCompleted = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
// {57213F19-00E6-49FA-8E07-898EA01ECBD2}
constexpr GUID kIidWebMessageReceived = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
// {9ADBE429-F36D-432B-9DDC-F8881FBD76E3}
constexpr GUID kIidNavigationStarting = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
// {D4C185FE-C81C-4989-97AF-2D3FA7AB5651}
constexpr GUID kIidNewWindowRequested = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
// {B99369F3-9B11-47B5-BC6F-8E7895FCEA17}
constexpr GUID kIidAddScriptCompleted = {
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};

// A call through this table compiles to a slot number, counted on from IUnknown's three, so the
// order is the contract and the names are not. put_AreDevToolsEnabled is slot 12 because nine
// methods stand before it here. Adding, dropping or swapping a line would make later calls land in
// the wrong method without a compile error.
struct Settings : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL*) = 0;
  // The window leaves this at the runtime's default, which is on; turned off, onMessage's handler
  // would get nothing from the page.
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL*) = 0;
  // Concerns native objects lent to page scripts. The window turns it off and takes posted text
  // instead.
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL) = 0;
};

// Strings from these getters are allocated for the caller, who frees them with CoTaskMemFree;
// takeText in the window's code does both steps.
struct WebMessageReceivedArgs : IUnknown {
  // Gives the full address of the document that posted, not just its origin, so the receiver has
  // to reduce or compare it itself.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR*) = 0;
  // Fails when the page posted something other than a string, such as an object; the message
  // handler drops such a message.
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR*) = 0;
};

// Serves the whole page's navigations and those of frames alike, so one handler can be registered
// for both events.
struct NavigationStartingArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RequestHeaders(void**) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL*) = 0;
  // Counts only if set before Invoke returns: this event has no deferral, so the decision must be
  // made on the spot.
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64*) = 0;
};

// The put of NewWindow and of Handled comes before its get, the reverse of the pairs in Settings.
// Both orders follow the interface and must not be made alike.
struct NewWindowRequestedArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_NewWindow(IUnknown*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NewWindow(IUnknown**) = 0;
  // TRUE without a put_NewWindow means that no window opens at all; left at FALSE, the view would
  // open a popup of its own.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(IUnknown**) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WindowFeatures(IUnknown**) = 0;
};

// Declared ahead because the two types need each other: the handlers name the view as sender, and
// the view's add_ methods take the handlers.
struct WebView;

// Each handler interface has one method after IUnknown's: Invoke.
struct WebMessageReceivedHandler : IUnknown {
  // The handler interfaces are the ones the host implements and the view calls, so here the
  // signature must match exactly what the view passes.
  virtual HRESULT STDMETHODCALLTYPE Invoke(WebView* sender, WebMessageReceivedArgs* args) = 0;
};
struct NavigationStartingHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(WebView* sender, NavigationStartingArgs* args) = 0;
};
struct NewWindowRequestedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(WebView* sender, NewWindowRequestedArgs* args) = 0;
};
struct AddScriptCompletedHandler : IUnknown {
  // The id is what RemoveScriptToExecuteOnDocumentCreated would take. The host ignores it, so an
  // added script stays for the life of the view.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, LPCWSTR id) = 0;
};

// The page side of the view: addresses, scripts, messages and events. The table may stop after the
// last method the host calls, because the host calls through it and does not implement it; slots
// before that point cannot be left out. add_NewWindowRequested, for example, is slot 44 and needs
// all the lines above it.
struct WebView : IUnknown {
  // The settings object comes with a reference that the caller must release.
  virtual HRESULT STDMETHODCALLTYPE get_Settings(Settings**) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) = 0;
  // The view takes its own reference to the handler, so the caller releases its own after
  // registering. The token is needed only for the matching remove_ call.
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(NavigationStartingHandler*, Token*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(Token) = 0;
  // Handlers for events the host does not use are plain IUnknown pointers: a pointer keeps the
  // slot's shape whatever interface it names.
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(IUnknown*, Token*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(Token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(IUnknown*, Token*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(Token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(IUnknown*, Token*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(Token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(IUnknown*, Token*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(Token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(NavigationStartingHandler*,
                                                                Token*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(Token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(IUnknown*, Token*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(Token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(IUnknown*, Token*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(Token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(IUnknown*, Token*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(Token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(IUnknown*, Token*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(Token) = 0;
  // Only starts the registration; the handler is called later from the thread's message loop, so
  // waiting for it means pumping messages. The script then runs in each new document before the
  // page's own scripts.
  virtual HRESULT STDMETHODCALLTYPE
  AddScriptToExecuteOnDocumentCreated(LPCWSTR script, AddScriptCompletedHandler*) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) = 0;
  // A null handler is allowed and means that the script's result is dropped.
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE CapturePreview(int, IUnknown*, IUnknown*) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) = 0;
  // Delivers what the page sends with window.chrome.webview.postMessage, on the thread that
  // created the view.
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(WebMessageReceivedHandler*, Token*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(Token) = 0;
  virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, IUnknown*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
  virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR, IUnknown**) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(NewWindowRequestedHandler*, Token*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(Token) = 0;
};

// The window side of the view: place, visibility, focus and end of life. The host keeps this
// object beside the WebView, which it gets from here.
struct Controller : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) = 0;
  // The rectangle goes by value and is measured in the parent window's client area, so its corner
  // is 0, 0 when the view fills the window.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(IUnknown*, Token*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(Token) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) = 0;
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(int reason) = 0;  // 0: programmatic
  virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(IUnknown*, Token*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(Token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_GotFocus(IUnknown*, Token*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(Token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_LostFocus(IUnknown*, Token*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(Token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(IUnknown*, Token*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(Token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) = 0;
  // The view cannot see its parent move; without this call its own popups, such as drop-down
  // lists, could open at the old place.
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  // Ends the view and lets go of its browser side. It must come before the last Release, and the
  // view is of no use after it.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  // Gives a reference of the caller's own, released apart from the controller's.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(WebView**) = 0;
};

// The controller is lent for the length of Invoke: a receiver that wants to keep it must call
// AddRef before returning.
struct ControllerCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, Controller* controller) = 0;
};

// Stands for one runtime together with one user-data folder. The host uses it just long enough to
// ask for a controller and keeps no reference.
struct Environment : IUnknown {
  // The returned value says only whether the work began. The controller, or a later failure,
  // arrives through the handler; after a failed return no call to the handler follows.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parent,
                                                                 ControllerCompletedHandler*) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IUnknown*, int, LPCWSTR, LPCWSTR,
                                                              IUnknown**) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(IUnknown*, Token*) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(Token) = 0;
};

// On failure the environment may be null, so both arguments have to be checked before it is used.
struct EnvironmentCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, Environment* environment) = 0;
};

// The documented loader's entry point (WebView2Loader.dll):
// browser folder (null: the installed runtime), user-data folder, options.
using CreateEnvironmentWithOptions = HRESULT(STDAPICALLTYPE*)(LPCWSTR, LPCWSTR, IUnknown*,
                                                              EnvironmentCompletedHandler*);
// What that loader calls in the runtime's EmbeddedBrowserWebView.dll: whether
// the caller is a loader of its own, the runtime's kind (0 installed, 1 a
// fixed-version folder), user-data folder, options.
using CreateEnvironmentInternal = HRESULT(STDAPICALLTYPE*)(bool, int, LPCWSTR, IUnknown*,
                                                           EnvironmentCompletedHandler*);

}  // namespace wv2
}  // namespace nevo
