// The only operating-system interface the core sees. One implementation per
// system lives beside this file (linux/); tests use a fake.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/status.h"

namespace nevo {

// One open or save dialog, everything already decided by the core.
struct DialogRequest {
  bool save = false;
  std::string title;
  std::string filterName;        // "OCAD-kartta (*.ocd)"
  std::string filterPattern;     // "*.ocd"
  std::string defaultExtension;  // without the dot
  std::string folder;            // initial folder, "" for the system's choice
  std::string name;              // initial file name (save dialogs)
};

// A chosen path, an empty path for a cancel, or an error.
struct DialogOutcome {
  Status status;
  std::string path;
};

struct WindowOptions {
  std::string title;
  int width = 0;
  int height = 0;
  std::string dataFolder;  // the web view's own data (cookies, storage, caches)
};

// The top-level window with its web view. Every method runs on the window's
// thread except dispatch, which any thread may call.
class Window {
 public:
  virtual ~Window() = default;
  virtual void setIcon(const std::string& icoPath) = 0;
  virtual void maximize() = 0;
  // Script text run in every page before the page's own scripts.
  virtual void addStartScript(const std::string& js) = 0;
  // A script expression naming a function of one text argument that hands the
  // text to the handler given to onMessage.
  virtual std::string postFunction() const = 0;
  virtual void onMessage(std::function<void(const std::string&)> handler) = 0;
  virtual void navigate(const std::string& url) = 0;
  // Runs the message loop until terminate or until the window is closed.
  virtual void run() = 0;
  virtual void dispatch(std::function<void()> fn) = 0;
  virtual void eval(const std::string& js) = 0;
  virtual void terminate() = 0;
  // Restores and raises the window above others.
  virtual void present() = 0;
  // Shows the dialog without blocking the window; done runs on the window's thread.
  virtual void fileDialog(const DialogRequest& request,
                          std::function<void(DialogOutcome)> done) = 0;
  // Whether printPdf writes files on this system.
  virtual bool canPrintPdf() const { return false; }
  // Prints the page to a PDF file at path, on paper given as a CSS page size
  // ("210mm 297mm") without margins and without a dialog. The file appears
  // whole or not at all. done runs on the window's thread.
  virtual void printPdf(const std::string& path, const std::string& paper,
                        std::function<void(const Status&)> done) {
    (void)path;
    (void)paper;
    const std::function<void(const Status&)> answer = std::move(done);
    answer(Status::Error(
        "PDF-vienti ilman tulostusikkunaa ei ole vielä mahdollista tässä järjestelmässä."));
  }
};

class Platform {
 public:
  virtual ~Platform() = default;

  virtual std::string env(const std::string& name) = 0;  // "" when unset
  virtual std::string homeDir() = 0;
  virtual std::string executablePath() = 0;
  // Whether two paths differing only in letter case name the same file.
  virtual bool pathsIgnoreCase() = 0;
  virtual Status randomBytes(unsigned char* out, std::size_t n) = 0;

  // An error message to the user: caption "Nevo", error icon, in front.
  virtual void message(const std::string& text) = 0;
  virtual Status startProcess(const std::string& exe, const std::vector<std::string>& args) = 0;

  // Claims the instance whose lock file is at path for the life of the process. True when
  // this process is the first; false when another holds it, which has then
  // been asked to present its window. onPresent runs, on any thread, when a
  // later process asks this one.
  virtual bool claimInstance(const std::string& path, std::function<void()> onPresent) = 0;
  // Lets a new process claim the instance while this one is still ending.
  virtual void releaseInstance() = 0;

  // Starts the window system; an error when there is no display.
  virtual Status startGui() = 0;
  virtual Result<std::unique_ptr<Window>> createWindow(const WindowOptions& options) = 0;
  // Opens the page at url in the user's browser, where the system has one
  // to offer to a program without a window of its own.
  virtual void showInBrowser(const std::string& url) { (void)url; }

  // Installation and removal. Each system's layer defines these in a file of
  // its own (linux/install_linux.cc); test platforms override them.
  // A yes/no question to the user; true only for yes.
  virtual bool askYesNo(const std::string& question);
  // Runs a program found on the search path and waits for it to end.
  virtual Status runProgram(const std::string& program, const std::vector<std::string>& args);
  // Removes the folders with everything in them a couple of seconds from now,
  // in a process of its own that outlives this one.
  virtual Status removeLater(const std::vector<std::string>& folders);
  // The user's desktop folder, "" when there is none.
  virtual std::string desktopDir();
  // Runs exe with args and waits for it at most limit (then kills it). Its
  // standard output (the first 4 KiB) goes to *output. An error when it cannot
  // be started, does not end in time, or ends other than with exit code 0.
  virtual Status runForOutput(const std::string& exe, const std::vector<std::string>& args,
                              std::chrono::milliseconds limit, std::string* output);
  // Swaps the names of two files in one step. An error, with nothing changed,
  // where the file system cannot.
  virtual Status exchangeFiles(const std::string& a, const std::string& b);
};

}  // namespace nevo
