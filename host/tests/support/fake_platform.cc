/*
 * Runs the window's queued work on the thread that asks for it, and answers platform calls from
 * fields a test sets beforehand. Work handed to dispatch, dialog answers included, waits in a
 * locked queue until run or call drains it. A window takes its onRun from the platform when it is
 * created, so a test sets that first. The rest makes and removes temporary folders and reads and
 * writes files in them.
 */
#include "tests/support/fake_platform.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "core/files.h"

namespace nevo {

void FakeWindow::run() {
  drain();
  if (onRun) onRun(*this);
  drain();
}

void FakeWindow::dispatch(std::function<void()> fn) {
  std::lock_guard<std::mutex> guard(mu_);
  queue_.push_back(std::move(fn));
}

void FakeWindow::drain() {
  // Work queued by fn itself also runs before this returns. The lock is released before fn runs,
  // because fn may call dispatch, which takes the same non-recursive mutex.
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> guard(mu_);
      if (queue_.empty()) return;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
  }
}

void FakeWindow::fileDialog(const DialogRequest& request, std::function<void(DialogOutcome)> done) {
  dialogs.push_back(request);
  // Copied now, so changing nextDialog later does not alter an answer already queued; done runs at
  // the next drain, not inside this call.
  DialogOutcome outcome = nextDialog;
  dispatch([done, outcome] { done(outcome); });
}

void FakeWindow::call(const std::string& message) {
  if (handler) handler(message);
  drain();
}

std::string FakePlatform::env(const std::string& name) {
  auto it = vars.find(name);
  return it == vars.end() ? "" : it->second;
}

Status FakePlatform::randomBytes(unsigned char* out, std::size_t n) {
  if (!random.ok()) return random;
  // The counter carries on between calls and wraps after 255: two calls for 3 bytes give 0, 1, 2
  // and then 3, 4, 5.
  for (std::size_t i = 0; i < n; ++i) out[i] = nextRandom++;
  return Status();
}

Status FakePlatform::startProcess(const std::string& e, const std::vector<std::string>& args) {
  // Recorded even when startError makes the call fail.
  started.emplace_back(e, args);
  return startError;
}

bool FakePlatform::claimInstance(const std::string& path, std::function<void()> onPresent) {
  claimedPath = path;
  presentHandler = std::move(onPresent);
  return !otherInstance;
}

Result<std::unique_ptr<Window>> FakePlatform::createWindow(const WindowOptions& options) {
  windowOptions = options;
  if (!windowError.ok()) return windowError;
  auto w = std::make_unique<FakeWindow>();
  w->onRun = onRun;
  // The caller owns the window; this pointer only lets the test reach it.
  window = w.get();
  return std::unique_ptr<Window>(std::move(w));
}

TempDir::TempDir() {
#ifdef _WIN32
  // No mkdtemp there: a random name, made only when no folder has it yet.
  std::random_device random;
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("nevo-test-" + std::to_string(random()));
    std::error_code ec;
    // False when the name is already taken, so the loop draws another.
    if (std::filesystem::create_directory(dir, ec)) path_ = pathText(dir);
  }
#else
  std::string pattern = (std::filesystem::temp_directory_path() / "nevo-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, hence the mutable string.
  char* made = mkdtemp(pattern.data());
  path_ = made ? made : "";
#endif
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// Paths are UTF-8 as everywhere in the host (fsPath: UTF-16 on Windows).
void putFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(fsPath(path).parent_path());
  std::ofstream out(fsPath(path), std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string getFile(const std::string& path) {
  std::ifstream in(fsPath(path), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool exists(const std::string& path) {
  std::error_code ec;
  // Does not follow links, so a dangling symlink exists; a lookup that fails counts as absent.
  return std::filesystem::symlink_status(fsPath(path), ec).type() !=
             std::filesystem::file_type::not_found &&
         !ec;
}

}  // namespace nevo
