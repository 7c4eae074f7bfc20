/*
 * Opens one GTK window around a WebKitGTK view and supplies the Linux system services the host
 * needs, with makeLinuxPlatform as the way in. A start normally claims the instance lock, starts
 * GTK, creates the window, adds scripts and the message handler, and then navigates and runs the
 * main loop. Page messages, printing, file dialogs and link decisions come back as GTK signals on
 * the main loop's thread, and dispatch brings work there from other threads. A second start finds
 * the lock taken and asks the first over a Unix socket to come forward. The platform object owns
 * the loaded WebKit function table, which the window only refers to, so it must outlive the
 * window.
 */
#include "platform/linux/linux_platform.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "core/origin.h"
#include "core/path.h"
#include "core/print.h"
#include "platform/linux/webkit_loader.h"

// The process's own environment; startProcess passes it on, so a child sees the same variables.
extern char** environ;

namespace nevo {
namespace {

// The error number is an argument because posix_spawn returns its error instead of setting errno,
// while getrandom sets errno.
Status errnoStatus(const std::string& what, int err) {
  return Status::Error(what + ": " + std::strerror(err));
}

// Fills a Unix socket address; paths too long for sun_path use the abstract
// namespace under the same name.
socklen_t socketAddress(const std::string& path, sockaddr_un* addr) {
  // Zeroing matters for both forms: it leaves no stray bytes after the name, and it gives the
  // abstract form the leading zero byte that marks it.
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  // sun_path holds 108 bytes on Linux, so a path of up to 107 fits with its closing zero. A path
  // of 14 bytes gives a length of 2 + 14 + 1 = 17.
  if (path.size() < sizeof addr->sun_path) {
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  }
  // Keeps the last 106 of the 108 bytes, as the end of the path is its most specific part. The
  // path has at least 108 bytes here, so the start position is 2 or more and cannot wrap around.
  const std::string name = path.substr(path.size() - (sizeof addr->sun_path - 2));
  std::memcpy(addr->sun_path + 1, name.data(), name.size());
  // An abstract name has no terminator; its length alone says where it ends. Binder and connecter
  // must therefore compute the same length, which they do by both calling this function: 2 + 1 +
  // 106 = 109.
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// A file dialog on its way. GTK confirms overwriting only the name the user
// typed; a save name without an extension gets one afterwards, so a file of
// that longer name is confirmed here.
struct PendingDialog {
  std::function<void(DialogOutcome)> done;
  bool save;
  // Written without its dot, which confirmAddedExtension puts in.
  std::string extension;
  GtkWidget* parent;

  // True means the path may be used. With extension "pdf", "plan" is checked as "plan.pdf", while
  // "plan.txt" passes at once because GTK has already asked about that exact name. The path itself
  // is left unchanged; the extension is used here only for the question.
  bool confirmAddedExtension(const std::string& path) const {
    if (!save || extension.empty() || !extensionOf(baseName(path)).empty()) return true;
    const std::string full = path + "." + extension;
    if (!g_file_test(full.c_str(), G_FILE_TEST_EXISTS)) return true;
    GtkWidget* box = gtk_message_dialog_new(
        parent ? GTK_WINDOW(parent) : nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
        GTK_BUTTONS_YES_NO, "Tiedosto %s on jo olemassa. Korvataanko se?", baseName(full).c_str());
    gtk_window_set_title(GTK_WINDOW(box), "Nevo");
    const gint answer = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    return answer == GTK_RESPONSE_YES;
  }
};

// Everything GTK and WebKit need for the one window.
class GtkWebWindow : public Window {
 public:
  // Builds the window hidden and without a page. The context, content manager and automation flag
  // must exist before the view, because WebKit accepts them only as construction properties.
  GtkWebWindow(const WebKitApi& api, const WindowOptions& options) : api_(api) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), options.width, options.height);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    // Runs when the user closes the window and also when the destructor destroys it. Clearing both
    // pointers is what the null checks in the other methods rely on, since GTK frees the widgets
    // itself.
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       auto* w = static_cast<GtkWebWindow*>(self);
                       w->window_ = nullptr;
                       w->view_ = nullptr;
                       if (w->running_) gtk_main_quit();
                     }),
                     this);

    // The view keeps its cookies, storage and caches in memory only (the page
    // needs none of them across starts): a disk cache would keep the page's
    // address with its token, and copies of every file the page read, where
    // the umask lets others read them. What an earlier version left on disk
    // goes.
    if (!options.dataFolder.empty()) {
      // Deletes the folder with everything in it, so dataFolder must not point at anything worth
      // keeping. A failure lands in ec and does not stop the window from opening.
      std::error_code ec;
      std::filesystem::remove_all(options.dataFolder, ec);
    }
    context_ = reinterpret_cast<GObject*>(api_.webkit_web_context_new_ephemeral());
    // WebKit's WebDriver sets this variable for the browser it launches; only
    // then may an automation session drive the view.
    automation_ = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
    if (automation_) {
      api_.webkit_web_context_set_automation_allowed(reinterpret_cast<WebKitWebContext*>(context_),
                                                     TRUE);
      // The session asks for its view through create-web-view. It gets the existing view instead
      // of a new one, as the program has a single window; the pointer is read when the signal
      // comes, by which time the constructor has set it.
      g_signal_connect(context_, "automation-started",
                       G_CALLBACK(+[](GObject*, WebKitAutomationSession* session, gpointer self) {
                         auto* w = static_cast<GtkWebWindow*>(self);
                         WebKitApplicationInfo* info = w->api_.webkit_application_info_new();
                         w->api_.webkit_application_info_set_name(info, "Nevo");
                         w->api_.webkit_automation_session_set_application_info(session, info);
                         w->api_.webkit_application_info_unref(info);
                         g_signal_connect(session, "create-web-view",
                                          G_CALLBACK(+[](GObject*, gpointer me) -> GtkWidget* {
                                            return static_cast<GtkWebWindow*>(me)->view_;
                                          }),
                                          w);
                       }),
                       this);
    }
    content_ = reinterpret_cast<GObject*>(api_.webkit_user_content_manager_new());
    // g_object_new returns a floating reference, which gtk_container_add below takes over. The
    // window then owns the view, so the destructor has no unref for it.
    view_ = static_cast<GtkWidget*>(g_object_new(
        api_.webkit_web_view_get_type(), "web-context", context_, "user-content-manager", content_,
        "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
    api_.webkit_settings_set_enable_developer_extras(
        api_.webkit_web_view_get_settings(reinterpret_cast<WebKitWebView*>(view_)), FALSE);
    // Returning TRUE ends the signal, so WebKit's own context menu does not appear.
    g_signal_connect(view_, "context-menu",
                     G_CALLBACK(+[](GtkWidget*, gpointer, gpointer, gpointer,
                                    gpointer) -> gboolean { return TRUE; }),
                     nullptr);
    // The view stays on its own page: a link or script that leads elsewhere
    // opens in the user's browser instead (see followOrRefuse).
    g_signal_connect(view_, "decide-policy",
                     G_CALLBACK(+[](GtkWidget*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                       // Response decisions, such as whether to show a received file type, stay
                       // with WebKit: FALSE lets its default handling run.
                       if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                           type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
                         return FALSE;
                       static_cast<GtkWebWindow*>(self)->followOrRefuse(
                           decision, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
                       // TRUE claims the decision, which holds because followOrRefuse calls either
                       // use or ignore on every path.
                       return TRUE;
                     }),
                     this);
    // The page's print() lands here; the dialog is shown once the page has
    // said which paper it wants (see printWithPagePaper).
    g_signal_connect(view_, "print",
                     G_CALLBACK(+[](GtkWidget*, GObject*, gpointer self) -> gboolean {
                       // TRUE below keeps WebKit from opening its own print dialog, which would
                       // know nothing of the page's paper.
                       static_cast<GtkWebWindow*>(self)->askPagePaper();
                       return TRUE;
                     }),
                     this);
    gtk_container_add(GTK_CONTAINER(window_), view_);
  }

  ~GtkWebWindow() override {
    // If the user already closed the window, window_ is null and the widgets are gone. The
    // context, content manager and print objects are separate references held by this object, so
    // they are released either way.
    if (window_) gtk_widget_destroy(window_);
    if (content_) g_object_unref(content_);
    if (context_) g_object_unref(context_);
    if (printSettings_) g_object_unref(printSettings_);
    if (pageSetup_) g_object_unref(pageSetup_);
  }

  // GDK's icon reader knows only bitmap icons; the file holds one PNG image,
  // found through its directory entry.
  void setIcon(const std::string& icoPath) override {
    // An unreadable file, a short one or one whose image does not decode leaves the window's icon
    // as it was; no error is reported.
    if (!window_) return;
    gchar* bytes = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(icoPath.c_str(), &bytes, &length, nullptr)) return;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    // Reads four bytes, lowest first, as icon files store numbers: 16 00 00 00 in hexadecimal
    // gives 22.
    auto u32 = [b](std::size_t at) {
      return static_cast<gsize>(b[at]) | static_cast<gsize>(b[at + 1]) << 8 |
             static_cast<gsize>(b[at + 2]) << 16 | static_cast<gsize>(b[at + 3]) << 24;
    };
    // The 6-byte header and one 16-byte directory entry make 22 bytes. The image size is at byte 8
    // of the entry, so 6 + 8 = 14, and its offset at byte 12, so 6 + 12 = 18.
    if (length >= 22) {
      const gsize size = u32(14), offset = u32(18);
      // Comparing size with what remains after offset avoids adding the two, as a sum of large
      // values from the file could overflow. The first test keeps the subtraction from wrapping.
      if (offset <= length && size <= length - offset) {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
        if (loader && gdk_pixbuf_loader_write(loader, b + offset, size, nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr)) {
          // The loader owns this picture and the window takes its own reference, so only the
          // loader is released.
          GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader);
          if (picture) gtk_window_set_icon(GTK_WINDOW(window_), picture);
        }
        if (loader) g_object_unref(loader);
      }
    }
    g_free(bytes);
  }

  void maximize() override {
    if (!window_) return;
    gtk_window_maximize(GTK_WINDOW(window_));
    // The constructor shows nothing; this call makes both the window and the view inside it
    // visible.
    gtk_widget_show_all(window_);
  }

  // The script runs in documents loaded after this call, before their own scripts, so it has to be
  // added before navigate to reach the first page. Frames inside the page do not get it.
  void addStartScript(const std::string& js) override {
    WebKitUserScript* script =
        api_.webkit_user_script_new(js.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    api_.webkit_user_content_manager_add_script(
        reinterpret_cast<WebKitUserContentManager*>(content_), script);
    // The content manager holds its own reference, so the one from creation is dropped here.
    api_.webkit_user_script_unref(script);
  }

  std::string postFunction() const override {
    // The handler name "nevo" must match the name registered in onMessage and the detail of the
    // signal connected there.
    return "function (text) { window.webkit.messageHandlers.nevo.postMessage(text); }";
  }

  void onMessage(std::function<void(const std::string&)> handler) override {
    handler_ = std::move(handler);
    // A later call only swaps the handler. Connecting the signal again would deliver each message
    // twice.
    if (registered_) return;
    registered_ = true;
    api_.webkit_user_content_manager_register_script_message_handler(
        reinterpret_cast<WebKitUserContentManager*>(content_), "nevo");
    g_signal_connect(content_, "script-message-received::nevo",
                     G_CALLBACK(+[](GObject*, WebKitJavascriptResult* result, gpointer self) {
                       auto* w = static_cast<GtkWebWindow*>(self);
                       // Only the page of the window's own origin may call
                       // the host.
                       if (!w->view_ || !w->showsOwnPage()) return;
                       // This value is borrowed from the result and must not be released, unlike
                       // the one askPagePaper receives. The text made from it is a separate copy
                       // that g_free releases.
                       JSCValue* value = w->api_.webkit_javascript_result_get_js_value(result);
                       char* text = w->api_.jsc_value_to_string(value);
                       const std::string message = text ? text : "";
                       g_free(text);
                       if (w->handler_) w->handler_(message);
                     }),
                     this);
  }

  // The address given here decides the window's own origin.
  void navigate(const std::string& url) override {
    // Set before loading starts, because the load itself raises decide-policy, and followOrRefuse
    // compares the address with this origin.
    ownOrigin_ = originOf(url);
    if (view_) api_.webkit_web_view_load_uri(reinterpret_cast<WebKitWebView*>(view_), url.c_str());
  }

  void run() override {
    // Returns at once when the window is already gone; its destroy signal has passed, so nothing
    // would end the loop on closing.
    if (!window_) return;
    // Tells the destroy handler and terminate that there is a main loop to quit; gtk_main_quit is
    // not valid without one.
    running_ = true;
    gtk_main();
    running_ = false;
  }

  // May be called from another thread: GLib queues the function and the main loop runs it once.
  // The default priority puts it ahead of redrawing and ordinary idle work.
  void dispatch(std::function<void()> fn) override {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          // Removing the source makes GLib call the second lambda, which frees the heap copy. That
          // also happens if the source is dropped without having run.
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)),
        +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  void eval(const std::string& js) override {
    if (!view_) return;
    // The length -1 means the text ends at its zero byte. With no callback given, the script's
    // result and its errors are discarded.
    api_.webkit_web_view_evaluate_javascript(reinterpret_cast<WebKitWebView*>(view_), js.c_str(),
                                             -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  void terminate() override {
    if (running_) gtk_main_quit();
  }

  void present() override {
    if (window_) gtk_window_present(GTK_WINDOW(window_));
  }

  bool canPrintPdf() const override { return true; }

  // GTK's file printer writes the PDF beside the wanted file under the side
  // name ".tmp"; only a finished, non-empty file takes the wanted name, so a
  // failure never leaves half a PDF where the user asked for one.
  void printPdf(const std::string& path, const std::string& paper,
                std::function<void(const Status&)> done) override {
    // A paper size that cannot be read is an error here, whereas the print dialog falls back to
    // its own paper. On these early exits done is called before printPdf returns; otherwise it is
    // called later from the main loop.
    Result<PaperMm> mm = paperFromCssSize(paper);
    if (!view_ || !mm.ok()) {
      done(Status::Error(view_ ? "sivun paperikoko puuttuu" : "ikkuna on suljettu"));
      return;
    }
    struct PdfJob {
      std::string side, path, error;
      std::function<void(const Status&)> done;
    };
    // The job outlives this method and belongs to the "finished" handler, which deletes it. For
    // "/home/a/plan.pdf" the side name is "/home/a/plan.pdf.tmp".
    auto* job = new PdfJob{path + ".tmp", path, "", std::move(done)};
    // Without this, a side file left by an earlier run could pass the size check in the "finished"
    // handler and be taken for the new PDF.
    std::remove(job->side.c_str());
    // GLib makes addresses only from absolute paths, so a relative path ends in the error below.
    gchar* uri = g_filename_to_uri(job->side.c_str(), nullptr, nullptr);
    if (!uri) {
      Status failed = Status::Error("kelvoton tiedostonimi");
      job->done(failed);
      delete job;
      return;
    }
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    // Upright paper of the page's size, no margins: as for the dialog (see
    // printWithPagePaper), so that every millimetre of the page stays one.
    GtkPageSetup* setup = gtk_page_setup_new();
    GtkPaperSize* size =
        gtk_paper_size_new_custom("nevo", "Nevo", mm.value().width, mm.value().height, GTK_UNIT_MM);
    gtk_page_setup_set_paper_size(setup, size);
    gtk_print_settings_set_paper_size(settings, size);
    gtk_paper_size_free(size);
    gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_print_settings_set_orientation(settings, GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_page_setup_set_top_margin(setup, 0, GTK_UNIT_MM);
    gtk_page_setup_set_bottom_margin(setup, 0, GTK_UNIT_MM);
    gtk_page_setup_set_left_margin(setup, 0, GTK_UNIT_MM);
    gtk_page_setup_set_right_margin(setup, 0, GTK_UNIT_MM);
    WebKitPrintOperation* op =
        api_.webkit_print_operation_new(reinterpret_cast<WebKitWebView*>(view_));
    api_.webkit_print_operation_set_print_settings(op, settings);
    api_.webkit_print_operation_set_page_setup(op, setup);
    // The operation has taken its own references, so the ones made here can go.
    g_object_unref(settings);
    g_object_unref(setup);
    // Only notes the reason; the job must stay alive for the "finished" handler.
    g_signal_connect(op, "failed", G_CALLBACK(+[](GObject*, GError* error, gpointer data) {
                       static_cast<PdfJob*>(data)->error =
                           error && error->message ? error->message : "tulostus epäonnistui";
                     }),
                     job);
    // WebKit sends "finished" after "failed" too, so the job ends here.
    g_signal_connect(
        op, "finished", G_CALLBACK(+[](GObject* source, gpointer data) {
          auto* job = static_cast<PdfJob*>(data);
          Status status;
          struct stat info {};
          // Each step runs only while error is empty, so the first failure is the one reported. An
          // absent or empty side file counts as a failure even if WebKit reported none.
          if (job->error.empty() && (stat(job->side.c_str(), &info) != 0 || info.st_size == 0))
            job->error = "tiedostoa ei syntynyt";
          // Both names are in the same folder, so the rename replaces an existing file in one
          // step, without a moment when the target is half written.
          if (job->error.empty() && std::rename(job->side.c_str(), job->path.c_str()) != 0)
            job->error = std::string("nimeäminen: ") + std::strerror(errno);
          if (!job->error.empty()) {
            std::remove(job->side.c_str());
            status = Status::Error(job->error);
          }
          job->done(status);
          delete job;
          // Drops the reference from webkit_print_operation_new; it had to last until now because
          // printing goes on after printPdf has returned.
          g_object_unref(source);
        }),
        job);
    api_.webkit_print_operation_print(op);
  }

  // Returns while the dialog is still open; done is called from the response handler. A cancelled
  // dialog gives an empty path with an untouched status, so the caller can tell it from a failure.
  void fileDialog(const DialogRequest& request, std::function<void(DialogOutcome)> done) override {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        request.title.c_str(), window_ ? GTK_WINDOW(window_) : nullptr,
        request.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
        request.save ? "Tallenna" : "Avaa", "Peruuta");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, request.filterName.c_str());
    // A kind may list several patterns, separated by ';' as Windows writes them.
    const std::string& patterns = request.filterPattern;
    // For "*.ocd;*.pdf" the first round takes bytes 0 to 4 and moves on to 6; the second finds no
    // ';', takes the rest and ends at 12, past the size of 11. Empty pieces, as in ";;", add no
    // pattern.
    for (size_t at = 0; at < patterns.size();) {
      size_t end = patterns.find(';', at);
      if (end == std::string::npos) end = patterns.size();
      if (end > at)
        gtk_file_filter_add_pattern(filter, anyCase(patterns.substr(at, end - at)).c_str());
      at = end + 1;
    }
    gtk_file_chooser_add_filter(chooser, filter);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (!request.folder.empty())
      gtk_file_chooser_set_current_folder(chooser, request.folder.c_str());
    if (request.save) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      gtk_file_chooser_set_current_name(chooser, request.name.c_str());
    }
    // Carries what the response handler needs after this method has returned; the handler deletes
    // it.
    auto* pending =
        new PendingDialog{std::move(done), request.save, request.defaultExtension, window_};
    g_signal_connect(dialog, "response",
                     G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                       auto* pending = static_cast<PendingDialog*>(data);
                       DialogOutcome outcome;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
                         if (name) {
                           outcome.path = name;
                           g_free(name);
                           // Answering no clears the path, so the caller sees the same outcome as
                           // for a cancelled dialog.
                           if (!pending->confirmAddedExtension(outcome.path)) outcome.path.clear();
                         } else {
                           outcome.status = Status::Error(
                               "tiedostodialogi epäonnistui (valinta ei ole paikallinen tiedosto)");
                         }
                       }
                       pending->done(outcome);
                       delete pending;
                       // Releases the reference from gtk_file_chooser_native_new. It comes last
                       // because the chooser had to be alive for reading the file name.
                       g_object_unref(d);
                     }),
                     pending);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

 private:
  // The caller must have checked view_. Before a page has loaded, WebKit gives no address and the
  // answer is no.
  bool showsOwnPage() const {
    const gchar* uri = api_.webkit_web_view_get_uri(reinterpret_cast<WebKitWebView*>(view_));
    return uri && navigationFor(ownOrigin_, uri) == Navigation::InView;
  }

  // Lets the view follow an address of its own origin; hands another web
  // address to the user's browser, and drops anything else. A new window is
  // never made: the program has one.
  void followOrRefuse(WebKitPolicyDecision* decision, bool newWindow) {
    WebKitNavigationAction* action = api_.webkit_navigation_policy_decision_get_navigation_action(
        reinterpret_cast<WebKitNavigationPolicyDecision*>(decision));
    const gchar* uri =
        action ? api_.webkit_uri_request_get_uri(api_.webkit_navigation_action_get_request(action))
               : nullptr;
    const Navigation where = uri ? navigationFor(ownOrigin_, uri) : Navigation::Refused;
    // An address of the page's own origin that asks for a new window fails this test and also the
    // InBrowser test below, so it is dropped: it opens neither here nor in the browser.
    if (where == Navigation::InView && !newWindow) {
      api_.webkit_policy_decision_use(decision);
      return;
    }
    api_.webkit_policy_decision_ignore(decision);
    if (where != Navigation::InBrowser) return;
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(window_ ? GTK_WINDOW(window_) : nullptr, uri, GDK_CURRENT_TIME,
                                &error)) {
      logLine(std::string("selaimen avaaminen epäonnistui: ") + (error ? error->message : uri));
      if (error) g_error_free(error);
    }
  }

  // The page is blocked inside print() while the signal runs, so its paper
  // is asked for afterwards, and the dialog follows the answer.
  void askPagePaper() {
    // A further print() is ignored from the first request until its dialog has closed, so two
    // dialogs cannot overlap.
    if (!view_ || printing_) return;
    printing_ = true;
    api_.webkit_web_view_evaluate_javascript(
        reinterpret_cast<WebKitWebView*>(view_), kPageSizeScript, -1, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer self) {
          auto* w = static_cast<GtkWebWindow*>(self);
          std::string size;
          // On failure the value is null, size stays empty, and the dialog still opens. The value
          // is owned here and released below.
          JSCValue* value = w->api_.webkit_web_view_evaluate_javascript_finish(
              reinterpret_cast<WebKitWebView*>(view), result, nullptr);
          if (value) {
            if (w->api_.jsc_value_is_string(value)) {
              char* text = w->api_.jsc_value_to_string(value);
              size = text ? text : "";
              g_free(text);
            }
            g_object_unref(value);
          }
          w->printWithPagePaper(size);
        },
        this);
  }

  // The system print dialog on the page's paper without margins, so that a
  // page printed at 100 % keeps its millimetres; without a size from the page
  // the dialog's own paper is used. The printer and paper chosen last time
  // are offered again.
  void printWithPagePaper(const std::string& cssSize) {
    if (!view_ || !window_) {
      // Every way out must clear printing_, or askPagePaper would refuse later print requests.
      printing_ = false;
      return;
    }
    WebKitPrintOperation* op =
        api_.webkit_print_operation_new(reinterpret_cast<WebKitWebView*>(view_));
    if (printSettings_) api_.webkit_print_operation_set_print_settings(op, printSettings_);
    Result<PaperMm> paper = paperFromCssSize(cssSize);
    // Works on a copy, so that setting this page's paper and margins does not alter the remembered
    // setup; that changes only when the user actually prints.
    GtkPageSetup* setup = pageSetup_ ? gtk_page_setup_copy(pageSetup_) : gtk_page_setup_new();
    if (paper.ok()) {
      // The paper goes to GTK as it lies on the page, and always upright:
      // with a landscape orientation the web view draws each page turned
      // away from the paper, and every landscape page comes out blank.
      const PaperMm mm = paper.value();
      GtkPaperSize* size =
          gtk_paper_size_new_custom("nevo", "Nevo", mm.width, mm.height, GTK_UNIT_MM);
      gtk_page_setup_set_paper_size(setup, size);
      gtk_paper_size_free(size);
      gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
      gtk_page_setup_set_top_margin(setup, 0, GTK_UNIT_MM);
      gtk_page_setup_set_bottom_margin(setup, 0, GTK_UNIT_MM);
      gtk_page_setup_set_left_margin(setup, 0, GTK_UNIT_MM);
      gtk_page_setup_set_right_margin(setup, 0, GTK_UNIT_MM);
    }
    api_.webkit_print_operation_set_page_setup(op, setup);
    g_object_unref(setup);
    g_signal_connect(
        op, "failed", G_CALLBACK(+[](GObject*, GError* error, gpointer self) {
          auto* w = static_cast<GtkWebWindow*>(self);
          w->showError(std::string("Tulostus epäonnistui: ") + (error ? error->message : ""));
        }),
        this);
    // Blocks until the user has answered the dialog, while GTK goes on handling events.
    const WebKitPrintOperationResponse response =
        api_.webkit_print_operation_run_dialog(op, GTK_WINDOW(window_));
    if (response == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
      // The getters return borrowed objects, hence the g_object_ref. Even if the operation returns
      // the same object as last time, its own reference keeps it alive between the unref and the
      // new ref.
      if (printSettings_) g_object_unref(printSettings_);
      printSettings_ =
          GTK_PRINT_SETTINGS(g_object_ref(api_.webkit_print_operation_get_print_settings(op)));
      if (pageSetup_) g_object_unref(pageSetup_);
      pageSetup_ = GTK_PAGE_SETUP(g_object_ref(api_.webkit_print_operation_get_page_setup(op)));
    }
    g_object_unref(op);
    printing_ = false;
  }

  void showError(const std::string& text) {
    // The text goes in through "%s", so a percent sign in an error message is not read as a
    // format.
    GtkWidget* box =
        gtk_message_dialog_new(window_ ? GTK_WINDOW(window_) : nullptr, GTK_DIALOG_MODAL,
                               GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), "Nevo");
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
  }

  // GTK's patterns are case-sensitive: "*.ocd" becomes "*.[oO][cC][dD]".
  static std::string anyCase(const std::string& pattern) {
    std::string out;
    for (char c : pattern) {
      // The casts matter: a plain char may be negative for bytes above 127, which these functions
      // do not accept.
      if (std::isalpha(static_cast<unsigned char>(c))) {
        out += '[';
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        out += ']';
      } else {
        out += c;
      }
    }
    return out;
  }

  // Refers to the platform's table; nothing here copies it.
  const WebKitApi& api_;
  // Null once GTK has destroyed the window, and view_ with it; check before use.
  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
  GObject* context_ = nullptr;
  GObject* content_ = nullptr;
  std::string ownOrigin_;  // of the page server, once navigate has named it
  bool automation_ = false;
  bool registered_ = false;
  bool running_ = false;
  bool printing_ = false;
  // Both stay null until the user first prints from the dialog, and last only as long as this
  // window.
  GtkPrintSettings* printSettings_ = nullptr;
  GtkPageSetup* pageSetup_ = nullptr;
  std::function<void(const std::string&)> handler_;
};

// Holds the instance lock, the WebKit function table and whether GTK has started; the other
// services keep no state.
class LinuxPlatform : public Platform {
 public:
  ~LinuxPlatform() override {
    if (lockFd_ >= 0) close(lockFd_);
  }

  std::string env(const std::string& name) override {
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
  }

  std::string homeDir() override {
    // HOME wins, so a user can redirect it; the account database serves when it is unset or empty.
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    const passwd* pw = getpwuid(getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "";
  }

  std::string executablePath() override {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    // readlink writes no closing zero, so the string is built from the returned length.
    return std::string(buf, static_cast<std::size_t>(n));
  }

  bool pathsIgnoreCase() override { return false; }

  Status randomBytes(unsigned char* out, std::size_t n) override {
    std::size_t got = 0;
    while (got < n) {
      // One call may give fewer bytes than asked, so the loop continues from got. A signal
      // arriving before any bytes is simply retried.
      const ssize_t r = getrandom(out + got, n - got, 0);
      if (r < 0) {
        if (errno == EINTR) continue;
        return errnoStatus("satunnaislukujen lähde", errno);
      }
      got += static_cast<std::size_t>(r);
    }
    return Status();
  }

  void message(const std::string& text) override {
    // Works before startGui too: it tries to start GTK itself and remembers success. Without a
    // display the text goes to standard error.
    if (guiStarted_ || gtk_init_check(nullptr, nullptr)) {
      guiStarted_ = true;
      GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                              GTK_BUTTONS_OK, "%s", text.c_str());
      gtk_window_set_title(GTK_WINDOW(box), "Nevo");
      gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
      gtk_dialog_run(GTK_DIALOG(box));
      gtk_widget_destroy(box);
      return;
    }
    std::fprintf(stderr, "Nevo: %s\n", text.c_str());
  }

  Status startProcess(const std::string& exe, const std::vector<std::string>& args) override {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own separates the child from this terminal, so Ctrl-C there or closing it
    // does not end the child.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int err = posix_spawn(&pid, exe.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    // Success means that the program was started, not that it finished well; nothing here waits
    // for it.
    if (err != 0) return errnoStatus("käynnistys " + exe, err);
    return Status();
  }

  // True means this process should go on; false means another one holds the lock and has been
  // asked to come forward. The lock decides, not the file's existence: the kernel frees it when
  // the holder ends, even by a crash, so a leftover file does no harm.
  bool claimInstance(const std::string& path, std::function<void()> onPresent) override {
    const std::string socketPath = path + ".sock";
    // O_CLOEXEC keeps started programs from inheriting the descriptor, which would hold the lock
    // after this process had ended.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true;  // no lock to be had: run anyway
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Saved before close, which may change errno.
      const int err = errno;
      close(fd);
      if (err != EWOULDBLOCK) return true;
      askToPresent(socketPath);
      return false;
    }
    lockFd_ = fd;
    // Only the lock holder may get here, because listening first removes the socket file, and that
    // would cut off another running instance.
    listenForPresent(socketPath, std::move(onPresent));
    return true;
  }

  // Lets another process claim the instance while this one is still running. The -1 keeps the
  // destructor from closing the same number again.
  void releaseInstance() override {
    if (lockFd_ >= 0) close(lockFd_);
    lockFd_ = -1;
  }

  Status startGui() override {
    if (guiStarted_) return Status();
    if (!gtk_init_check(nullptr, nullptr)) return Status::Error("näyttöä ei ole");
    guiStarted_ = true;
    return Status();
  }

  // GTK must have been started before this, as the window's constructor creates widgets right
  // away.
  Result<std::unique_ptr<Window>> createWindow(const WindowOptions& options) override {
    Status loaded = loadWebKit(kWebKitLibrary, &webkit_);
    if (!loaded.ok()) {
      return Status::Error(
          "Nevo tarvitsee WebKitGTK 4.1 -kirjaston. Asenna se paketinhallinnasta "
          "(Debian ja Ubuntu: paketti libwebkit2gtk-4.1-0). (" +
          loaded.message() + ")");
    }
    return std::unique_ptr<Window>(new GtkWebWindow(webkit_, options));
  }

 private:
  static void askToPresent(const std::string& socketPath) {
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return;
    sockaddr_un addr;
    const socklen_t len = socketAddress(socketPath, &addr);
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), len) == 0) {
      const char line[] = "present\n";
      ssize_t sent = write(s, line, sizeof line - 1);
      (void)sent;
      char ack;
      // Waiting for the answer keeps this process alive until the first one has acted on the
      // request. If the connection closes instead, read returns as well.
      ssize_t got = read(s, &ack, 1);  // the first one answers once it has queued the raise
      (void)got;
    }
    close(s);
  }

  static void listenForPresent(const std::string& socketPath, std::function<void()> onPresent) {
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return;
    sockaddr_un addr;
    const socklen_t len = socketAddress(socketPath, &addr);
    unlink(socketPath.c_str());  // left by an earlier run that ended without cleaning up
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(s, 4) != 0) {
      close(s);
      return;
    }
    // A socket's file takes the umask's modes; only the user's own starts
    // may knock.
    if (addr.sun_path[0] != '\0') chmod(socketPath.c_str(), 0600);
    // The thread is detached and holds only the socket and the callback, not the platform object.
    // onPresent therefore runs off the main thread and must pass window work on, as dispatch does.
    std::thread([s, onPresent = std::move(onPresent)] {
      for (;;) {
        const int c = accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
          // These two concern a single attempt, so listening goes on. Other errors end the thread,
          // and the program continues without answering later starts.
          if (errno == EINTR || errno == ECONNABORTED) continue;
          return;
        }
        char buf[16];
        const ssize_t n = read(c, buf, sizeof buf);
        // The callback comes before the answer, because the other side takes the answer as a sign
        // that the request was handled. Other input gets the answer without the callback.
        if (n >= 7 && std::memcmp(buf, "present", 7) == 0) onPresent();
        const char ack = '\n';
        ssize_t sent = write(c, &ack, 1);
        (void)sent;
        close(c);
      }
    }).detach();
  }

  WebKitApi webkit_;
  int lockFd_ = -1;
  bool guiStarted_ = false;
};

}  // namespace

// The classes above are local to their namespace, so this is how other code obtains the Linux
// platform.
std::unique_ptr<Platform> makeLinuxPlatform() { return std::make_unique<LinuxPlatform>(); }

}  // namespace nevo
