// The real executable: its window under Xvfb, driven through WebKit's
// WebDriver, and the plain-browser mode without a display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "platform/linux/webkit_loader.h"
#include "tests/support/fake_platform.h"

// Starts the built program as a child process and checks it from outside: through files, HTTP,
// signals and exit codes and, when there is a display, through scripts run in its window. The
// fixture gives each test a temporary directory tree and an environment that points there. Process
// spawns the program and the helpers, Driver sends scripts to the page over HTTP, and eventually()
// bridges the time until another process is ready. In the window test the order counts: the
// program starts first, then the driver process, then the session, and only then can the page be
// questioned.
extern char** environ;

namespace nevo {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Binds to port 0 so that the kernel picks an unused loopback port, reads the number back and
// releases it. Nothing reserves the port afterwards, so hand it to the process that will listen on
// it without delay.
int freePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  close(s);
  return ntohs(addr.sin_port);
}

// Looks for an executable in each PATH entry. With "/bin:/usr/bin" (13 characters) the pieces are
// 0 to 4 and 5 to 13; then at becomes 14 and the loop ends. An unset PATH still gives one round,
// with "/" plus the program name.
bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  std::size_t at = 0;
  while (at <= dirs.size()) {
    std::size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    if (access((dirs.substr(at, end - at) + "/" + program).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// A child process with its own environment, its standard output in a file
// (standard error beside it, ".err"); killed if still running at the end.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& set,
          const std::vector<std::string>& unset, const std::string& outFile) {
    // Inherited entries named in set or unset are left out, and the set ones are appended
    // afterwards, so an override never stands beside the inherited value of the same name.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      if (set.count(name) || std::find(unset.begin(), unset.end(), name) != unset.end()) continue;
      env.push_back(entry);
    }
    for (const auto& [name, value] : set) env.push_back(name + "=" + value);
    // These arrays hold pointers into the strings of env and argCopy. Neither vector may change
    // once its pointers are taken, and both must live until posix_spawn returns.
    std::vector<char*> envp, args;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The copy gives writable characters, since the argument array wants char* and argv is const.
    std::vector<std::string> argCopy = argv;
    for (auto& a : argCopy) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, (outFile + ".err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn does not search PATH, so the first argument must be a path to the file; a
    // program known only by name goes through /usr/bin/env. It returns an error number on failure,
    // and pid_ is then set to -1 for started() and the destructor to test.
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // Runs also when a failed ASSERT leaves the test early, so no child outlives it. The waitpid
  // after the kill collects the child, which would otherwise remain as a zombie.
  ~Process() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The exit code, or -1 when it did not end in time (or ended by a signal).
  int wait(std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
      int status = 0;
      // WNOHANG makes this a poll, which is what lets the time limit work. Once the child is
      // collected its pid may be reused by the system, so ended_ keeps the destructor from
      // signalling it.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  // Call only when started() is true and before wait() has collected the child: kill() with -1
  // would address every process the caller may signal.
  void signal(int sig) { kill(pid_, sig); }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};

// Just enough of the WebDriver protocol: a session and script execution.
class Driver {
 public:
  explicit Driver(int port) : client_("127.0.0.1", port) { client_.set_read_timeout(60, 0); }
  // Without a connection the result is empty and this returns false, so it can be polled while the
  // driver process is still starting.
  bool ready() {
    auto res = client_.Get("/status");
    return res && res->status == 200;
  }
  // Stores the session id that url(), run() and settle() put into their request paths, so it must
  // have returned true before any of them is called.
  bool startSession() {
    auto res = client_.Post("/session", R"({"capabilities":{}})", "application/json");
    if (!res || res->status != 200) return false;
    session_ = json::parse(res->body)["value"]["sessionId"].get<std::string>();
    return true;
  }
  std::string url() {
    return value(client_.Get(("/session/" + session_ + "/url").c_str())).get<std::string>();
  }
  // Runs the body as a function; its return value comes back.
  json run(const std::string& body) {
    return value(client_.Post(("/session/" + session_ + "/execute/sync").c_str(),
                              json{{"script", body}, {"args", json::array()}}.dump(),
                              "application/json"));
  }
  // Awaits a promise: {ok, value} so that rejections can be checked too.
  json settle(const std::string& promise) {
    return value(client_.Post(
        ("/session/" + session_ + "/execute/async").c_str(),
        json{{"script",
              "const done = arguments[arguments.length - 1]; Promise.resolve().then(() => " +
                  promise +
                  ").then((v) => done({ ok: true, value: v === undefined ? null : v }), "
                  "(e) => done({ ok: false, value: String(e) }));"},
             {"args", json::array()}}
            .dump(),
        "application/json"));
  }

 private:
  // WebDriver wraps results and errors alike in "value", so a failed script shows its error in the
  // comparison. A missing reply or a body that is not a JSON object comes back as a plain string
  // instead of throwing.
  static json value(const httplib::Result& res) {
    if (!res) return json("no reply");
    json body = json::parse(res->body, nullptr, false);
    return body.is_object() ? body["value"] : json(res->body);
  }
  httplib::Client client_;
  std::string session_;
};

// Polls every 50 ms and stops at the first true, so whatever the condition stored in captured
// variables on that round stays for the caller to use. The condition may run many times and must
// bear repetition.
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
  const auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

class NevoProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir / "run");
    // The XDG rules require the runtime directory to be accessible to its owner only.
    std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
    env = {{"XDG_DATA_HOME", dir / "data"},
           {"XDG_CONFIG_HOME", dir / "config"},
           {"XDG_RUNTIME_DIR", dir / "run"}};
  }
  // The executable copied to where it installs itself.
  std::string installedCopy() {
    // This lies under the XDG_DATA_HOME set in SetUp, so the program sees itself as installed only
    // when started with env. copy_file throws if the target exists, so call this once per test.
    const std::string target = dir / "data/Programs/Nevo/Nevo";
    std::filesystem::create_directories(dir / "data/Programs/Nevo");
    std::filesystem::copy_file(NEVO_BINARY, target);
    return target;
  }
  // A fixture member outlives the locals of the test body, so the child processes are gone before
  // the directory is.
  TempDir dir;
  std::map<std::string, std::string> env;
};

TEST(WebKitLoader, FindsEveryFunctionOrSaysWhatIsMissing) {
  WebKitApi api;
  // A library that does not exist must give a failed status rather than end the process; the same
  // api object is then filled from the real one.
  EXPECT_FALSE(loadWebKit("libnevo-ei-ole.so.0", &api).ok());
  Status real = loadWebKit(kWebKitLibrary, &api);
  EXPECT_TRUE(real.ok()) << real.message();
}

TEST_F(NevoProcessTest, WithoutADisplayTheDevelopmentBuildServesThePageForABrowser) {
  Process nevo({NEVO_BINARY}, env, {"DISPLAY", "WAYLAND_DISPLAY"}, dir / "out.txt");
  ASSERT_TRUE(nevo.started());
  std::smatch m;
  // Declared outside the lambda because the match holds iterators into this string: it must stay
  // unchanged until m[1] has been read.
  std::string out;
  ASSERT_TRUE(eventually([&] {
    out = getFile(dir / "out.txt");
    // The pattern includes the line end, so a port number that is only partly written to the file
    // is not accepted.
    return std::regex_search(out, m, std::regex(R"(^Nevo: http://127\.0\.0\.1:(\d+)/\n)"));
  })) << out;
  httplib::Client c("127.0.0.1", std::stoi(m[1]));
  auto page = c.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  auto fs = c.Get("/fs?p=/etc/hostname.xml");
  ASSERT_TRUE(fs);
  EXPECT_EQ(fs->status, 403);
  // Run from outside the install directory, a development build installs nothing.
  EXPECT_FALSE(exists(dir / "data/Programs"));
  nevo.signal(SIGINT);
  EXPECT_NE(nevo.wait(std::chrono::milliseconds(5000)), 0);  // interrupted, not a clean end
}

TEST_F(NevoProcessTest, InstalledCopyShowsThePageAndAnswersItsCalls) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
  if (!onPath("WebKitWebDriver"))
    GTEST_SKIP() << "WebKitWebDriver missing (package webkit2gtk-driver)";
  const std::string exe = installedCopy();
  const std::string project = dir / "kisat/Kevät 2024.nevo";
  putFile(
      project,
      R"({"format":1,"event":{"name":"Kevätrastit","date":"","organizer":""},)"
      R"("map":{"path":"","name":"","scale":10000},"controls":[],"courses":[],"nextId":1,)"
      R"("dims":{"circle":5,"start":6,"finishInner":4,"finishOuter":6,"line":0.35,"number":4},)"
      R"("style":{"overprint":"#b4009e","desc":"#000000","cell":6},"allLabels":{},"objects":[]})");
  std::string mapBytes(300000, '\0');
  // The bytes run from 0 to 250 and start over: byte 250 is 250, byte 251 is 0. The data thus
  // holds zero bytes, and since 251 divides no power of two, a shifted block would change the
  // contents.
  for (std::size_t i = 0; i < mapBytes.size(); ++i) mapBytes[i] = static_cast<char>(i % 251);
  putFile(dir / "kartat/Metsä.OCD", mapBytes);

  // A confirmed healthy start clears the previous executable kept after an update.
  putFile(dir / "data/Programs/Nevo/Nevo.vanha", "edellinen");

  const int inspector = freePort();
  // A copy, so that the driver process and the second start below run without the inspector
  // variable.
  auto withInspector = env;
  withInspector["WEBKIT_INSPECTOR_SERVER"] = "127.0.0.1:" + std::to_string(inspector);
  Process nevo({exe, project}, withInspector, {}, dir / "nevo.txt");
  ASSERT_TRUE(nevo.started());
  const int driverPort = freePort();
  // The target is the address where the running program's WebKit listens for an inspector, so the
  // driver attaches to that window instead of starting a browser of its own.
  Process driverProcess({"/usr/bin/env", "WebKitWebDriver", "--port=" + std::to_string(driverPort),
                         "--target=127.0.0.1:" + std::to_string(inspector)},
                        env, {}, dir / "driver.txt");
  Driver driver(driverPort);
  ASSERT_TRUE(eventually([&] { return driver.ready(); }));
  // Retried because a driver that already answers /status may not yet be able to attach to the
  // program.
  ASSERT_TRUE(eventually([&] { return driver.startSession(); })) << getFile(dir / "nevo.txt");

  // The page comes from the page server with the token in its address.
  std::smatch m;
  const std::string url = driver.url();
  ASSERT_TRUE(std::regex_match(url, m, std::regex(R"(http://127\.0\.0\.1:\d+/\?t=([0-9a-f]{48}))")))
      << url;
  // Kept for the /fs requests below, which carry it as t.
  const std::string token = m[1];
  // The calls below need both the loaded page and the host functions in it, so nothing is asked
  // before this holds.
  ASSERT_TRUE(eventually([&] {
    return driver.run(
               "return document.readyState === 'complete' && typeof nevoQuit === 'function'") ==
           json(true);
  }));
  EXPECT_EQ(driver.run("return document.title.endsWith('Nevo')"), json(true));

  // The page asked for the project of the command line and opened it; a
  // second question gets nothing.
  ASSERT_TRUE(eventually([&] {
    return driver.run("return document.title") == json("Kevät 2024.nevo \u2013 Nevo");
  })) << driver.run("return document.title");
  // The extra parentheses keep the commas inside the braces from splitting the macro arguments.
  // Braced pairs that start with a string become a JSON object.
  EXPECT_EQ(driver.settle("nevoStartupFile()"), (json{{"ok", true}, {"value", nullptr}}));
  // The page itself said it started well (nevoReady).
  EXPECT_TRUE(eventually([&] { return !exists(dir / "data/Programs/Nevo/Nevo.vanha"); }));

  // Autosave: written whole, read back, deleted.
  const std::string autosave = dir / "data/Nevo/autosave.nevo";
  // Holds line breaks, quotes, a closing script tag and a literal backslash sequence, all of which
  // must survive the trip through script and file unchanged. Dumping it as JSON below makes it a
  // valid JavaScript string literal.
  const std::string text = "{\n \"format\": 1,\n \"nimi\": \"Kevät </script> \\u2028\"\n}";
  EXPECT_EQ(driver.settle("nevoAutosave(" + json(text).dump() + ")"),
            (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(getFile(autosave), text);
  EXPECT_FALSE(exists(autosave + ".tmp"));
  EXPECT_EQ(driver.settle("nevoLoadAutosave()"), (json{{"ok", true}, {"value", text}}));
  // Saving an empty text is how the page deletes the autosave.
  EXPECT_EQ(driver.settle("nevoAutosave('')"), (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_FALSE(exists(autosave));

  // The call protocol as the page sees it.
  EXPECT_EQ(driver.settle("nevoDialog(1, 'map', '', '')"),
            (json{{"ok", false}, {"value", "väärä määrä argumentteja"}}));
  EXPECT_EQ(driver.settle("nevoUpdateStatus()"),
            (json{{"ok", true}, {"value", {{"current", "dev"}, {"ready", ""}}}}));
  EXPECT_EQ(driver.settle("nevoReady()"), (json{{"ok", true}, {"value", nullptr}}));

  // The page reads a map through the file endpoint and may save only its project.
  json read = driver.settle("fetch('/fs?t=" + token + "&p=' + encodeURIComponent(" +
                            json(dir / "kartat/Metsä.OCD").dump() +
                            ")).then((r) => r.arrayBuffer()).then((b) => b.byteLength)");
  EXPECT_EQ(read, (json{{"ok", true}, {"value", mapBytes.size()}}));
  json saved =
      driver.settle("fetch('/fs?t=" + token + "&p=' + encodeURIComponent(" + json(project).dump() +
                    "), { method: 'POST', body: 'tallennettu' }).then((r) => r.status)");
  EXPECT_EQ(saved, (json{{"ok", true}, {"value", 200}}));
  EXPECT_EQ(getFile(project), "tallennettu");
  json refused = driver.settle("fetch('/fs?t=" + token + "&p=' + encodeURIComponent(" +
                               json(dir / "kartat/Metsä.OCD").dump() +
                               "), { method: 'POST', body: 'x' }).then((r) => r.text())");
  EXPECT_EQ(refused,
            (json{{"ok", true},
                  {"value", "Tähän tiedostoon ei voi tallentaa. Valitse Tallenna nimellä.\n"}}));
  EXPECT_EQ(getFile(dir / "kartat/Metsä.OCD"), mapBytes);

  // Save dialogs, answered on the keyboard through the X server.
  if (onPath("xdotool")) {
    auto xdotool = [&](const std::string& args) {
      return std::system(("xdotool " + args + " > /dev/null 2>&1").c_str()) == 0;
    };
    // xdotool prints one window id per line, so the number of line breaks is the number of
    // windows. The name is a pattern, hence the anchors in the calls.
    auto windowsNamed = [&](const std::string& name) {
      const std::string list = dir / "windows.txt";
      std::system(("xdotool search --name '" + name + "' > '" + list + "' 2>/dev/null").c_str());
      const std::string text = getFile(list);
      return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    };
    // Replaces the page's own callback for the rest of the test, so dialog results land in a
    // variable that can be polled.
    driver.run(
        "window.__dialogResult = null; window.nevoDialogDone = (id, r) => {"
        " window.__dialogResult = { id, r }; }; return null;");
    const std::string folder = dir / "kisat";
    const std::string chosen = folder + "/Kevätrastit 2024.nevo";
    // Opens the dialog, accepts the suggested name and returns what the callback received. A key
    // means that an overwrite question is expected and answers it; an empty key means that none
    // should come.
    auto save = [&](const std::string& key) {
      // Without this reset the second save would read the result of the first.
      driver.run("window.__dialogResult = null; return null;");
      // The promise settles as soon as the dialog is open; the choice arrives later through
      // nevoDialogDone with the same id, 7.
      EXPECT_EQ(driver.settle("nevoDialog(7, 'project', 'Kevät/rastit: 2024', " +
                              json(folder).dump() + ", true)"),
                (json{{"ok", true}, {"value", nullptr}}));
      // The page keeps running while the dialog is open.
      EXPECT_EQ(driver.run("return 2 + 2"), json(4));
      EXPECT_TRUE(eventually([&] { return windowsNamed("^Nevo-projekti$") == 1; }));
      xdotool("key Return");  // the suggested name, cleaned: "Kevätrastit 2024"
      if (!key.empty()) {
        // The name with its added extension exists: the host asks first.
        EXPECT_TRUE(eventually([&] { return windowsNamed("^Nevo$") >= 2; }));
        xdotool("key " + key);
      }
      json result;
      EXPECT_TRUE(eventually([&] {
        result = driver.run("return window.__dialogResult");
        return !result.is_null();
      }));
      return result;
    };
    // The file does not exist yet, so no question appears.
    EXPECT_EQ(save(""),
              (json{{"id", 7}, {"r", {{"name", "Kevätrastit 2024.nevo"}, {"path", chosen}}}}));
    // A path chosen in the dialog may be written, unlike the map above. This write also creates
    // the file that makes the next save ask about overwriting.
    json written =
        driver.settle("fetch('/fs?t=" + token + "&p=' + encodeURIComponent(" + json(chosen).dump() +
                      "), { method: 'POST', body: 'tallennettu' }).then((r) => r.status)");
    EXPECT_EQ(written, (json{{"ok", true}, {"value", 200}}));
    EXPECT_EQ(getFile(chosen), "tallennettu");
    // Escape declines the overwrite: the result carries neither name nor path, and the file keeps
    // its contents.
    EXPECT_EQ(save("Escape"), (json{{"id", 7}, {"r", json::object()}}));
    EXPECT_EQ(getFile(chosen), "tallennettu");
  }

  // A second start only asks the first to come forward, and ends with 0.
  Process second({exe, dir / "kisat/toinen.nevo"}, env, {}, dir / "second.txt");
  EXPECT_EQ(second.wait(std::chrono::milliseconds(15000)), 0);
  EXPECT_EQ(driver.run("return 1 + 1"), json(2));

  // Quitting ends the program with code 0.
  driver.run("setTimeout(() => nevoQuit(), 0); return null;");
  EXPECT_EQ(nevo.wait(std::chrono::milliseconds(15000)), 0) << getFile(dir / "nevo.txt");
}

}  // namespace
}  // namespace nevo
