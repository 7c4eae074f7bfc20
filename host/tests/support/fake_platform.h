// A platform and window that record what the core asks of them.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace nevo {

class FakeWindow : public Window {
 public:
  void setIcon(const std::string& icoPath) override { icon = icoPath; }
  void maximize() override { maximized = true; }
  void addStartScript(const std::string& js) override { startScripts.push_back(js); }
  std::string postFunction() const override { return "function (t) { post(t); }"; }
  void onMessage(std::function<void(const std::string&)> h) override { handler = std::move(h); }
  void navigate(const std::string& u) override { url = u; }
  void run() override;
  void dispatch(std::function<void()> fn) override;
  void eval(const std::string& js) override { evaluated.push_back(js); }
  void terminate() override { terminated = true; }
  void present() override { presented = true; }
  void fileDialog(const DialogRequest& request, std::function<void(DialogOutcome)> done) override;

  // The page posts a call; queued work then runs as the loop would run it.
  void call(const std::string& message);
  void drain();

  std::string icon, url;
  bool maximized = false, terminated = false, presented = false;
  std::vector<std::string> startScripts, evaluated;
  std::vector<DialogRequest> dialogs;
  DialogOutcome nextDialog;
  std::function<void(FakeWindow&)> onRun;  // what the "page" does while the loop runs
  std::function<void(const std::string&)> handler;

 private:
  std::mutex mu_;
  std::deque<std::function<void()>> queue_;
};

class FakePlatform : public Platform {
 public:
  std::string env(const std::string& name) override;
  std::string homeDir() override { return home; }
  std::string executablePath() override { return exe; }
  bool pathsIgnoreCase() override { return ignoreCase; }
  Status randomBytes(unsigned char* out, std::size_t n) override;
  void message(const std::string& text) override { messages.push_back(text); }
  Status startProcess(const std::string& e, const std::vector<std::string>& args) override;
  bool claimInstance(const std::string& path, std::function<void()> onPresent) override;
  void releaseInstance() override { released = true; }
  Status startGui() override { return gui; }
  Result<std::unique_ptr<Window>> createWindow(const WindowOptions& options) override;

  std::map<std::string, std::string> vars;
  std::string home = "/home/testi", exe;
  bool ignoreCase = false;
  Status random, gui, windowError, startError;
  bool otherInstance = false, released = false;
  std::string claimedPath;
  std::function<void()> presentHandler;
  std::vector<std::string> messages;
  std::vector<std::pair<std::string, std::vector<std::string>>> started;
  WindowOptions windowOptions;
  std::function<void(FakeWindow&)> onRun;
  FakeWindow* window = nullptr;  // the last window made, while it lives
  unsigned char nextRandom = 0;
};

// A fresh directory under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Writes bytes to a file, replacing it; reads a whole file ("" when missing).
void putFile(const std::string& path, const std::string& bytes);
std::string getFile(const std::string& path);
bool exists(const std::string& path);

}  // namespace nevo
