// Start-up roads, places and the log, on the fake platform.
#include "core/startup.h"

#include <gtest/gtest.h>
#include <httplib.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdio>
#include <filesystem>
#include <regex>

#include "core/build_config.h"
#include "core/files.h"
#include "core/icon.h"
#include "core/log.h"
#include "core/path.h"
#include "core/paths.h"
#include "tests/support/fake_platform.h"

namespace nevo {
namespace {

// Only the leading run of slashes and dashes goes, in any mix; the slash inside "/kisat/kisa.nevo"
// stays. An argument made of nothing else gives the empty word.
TEST(CommandWord, StripsSlashesAndDashesAndLowersCase) {
  const struct {
    const char* argument;
    const char* word;
  } cases[] = {
      {"/POISTA", "poista"},
      {"-poista", "poista"},
      {"--poista", "poista"},
      {"poista", "poista"},
      {"/paivita", "paivita"},
      {"-PAIVITA", "paivita"},
      {"/-/-paivita", "paivita"},
      {"", ""},
      {"---", ""},
      {"/kisat/kisa.nevo", "kisat/kisa.nevo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(commandWord(c.argument), c.word);
  }
}

// The real program asked for its version prints it and ends, making no
// folder and opening nothing: the update starts a download this way. (On
// Windows the update test under Wine asks the downloaded Nevo.exe so.)
#ifndef _WIN32
TEST(VersionArgument, PrintsTheVersionAndTouchesNothing) {
  TempDir dir;
  for (const char* argument : {"--versio", "/VERSIO", "-versio"}) {
    // env -i clears the environment, and the home, data and working folders all lie inside dir, so
    // a stray file ends up where the last check looks. If the program opened a window and waited,
    // timeout would end it after 20 s with a non-zero status.
    const std::string command = "cd '" + dir.path() + "' && env -i HOME='" + dir.path() +
                                "' XDG_DATA_HOME='" + (dir / "data") + "' timeout 20 '" +
                                NEVO_BINARY + "' " + argument;
    std::FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose gives a wait status, not an exit code: WEXITSTATUS means something only once
    // WIFEXITED holds, hence the order below.
    const int status = pclose(p);
    EXPECT_EQ(out, std::string(kVersion) + "\n") << argument;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << argument;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << argument;
  }
}
#endif

// None of these files is made here, so the answer rests on the argument's text alone. In
// "/x.nevo/kartta" the extension belongs to a folder and does not count.
TEST(ProjectArgument, OnlyANevoExtensionInTheLastElement) {
  const struct {
    const char* argument;
    bool project;
  } cases[] = {
      {"/Työ/kisa.NEVO", true},  {"kisa.nevo", true}, {"/kisa.nevo.bak", false},
      {"/x.nevo/kartta", false}, {"", false},         {"/kartat/metsä.ocd", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(isProjectArgument(c.argument), c.project);
  }
}

#ifdef _WIN32
// The user's local and roaming application data folders, as the system names
// them; no folder for run-time files.
TEST(Paths, FollowTheUsersFolders) {
  FakePlatform platform;
  platform.vars = {{"LOCALAPPDATA", "C:\\Users\\Testi Käyttäjä\\AppData\\Local"},
                   {"APPDATA", "C:\\Users\\Testi Käyttäjä\\AppData\\Roaming"}};
  Paths paths = pathsFor(platform);
  EXPECT_EQ(paths.installDir(), "C:\\Users\\Testi Käyttäjä\\AppData\\Local\\Programs\\Nevo");
  EXPECT_EQ(paths.installedExe(),
            "C:\\Users\\Testi Käyttäjä\\AppData\\Local\\Programs\\Nevo\\Nevo.exe");
  EXPECT_EQ(paths.configHome, "C:\\Users\\Testi Käyttäjä\\AppData\\Roaming");
  EXPECT_EQ(paths.runtimeDir, "");
  // One instance per installation, whatever the letter case of its path.
  platform.vars["LOCALAPPDATA"] = "C:\\USERS\\TESTI KäYTTäJä\\APPDATA\\LOCAL";
  EXPECT_EQ(instanceName(pathsFor(platform)), instanceName(paths));
}

TEST(Paths, RunningFromInstallComparesCleanedPathsInAnyLetterCase) {
  const struct {
    const char* exe;
    bool installed;
  } cases[] = {
      {"C:\\Users\\Testi\\AppData\\Local\\Programs\\Nevo\\Nevo.exe", true},
      {"C:/Users/Testi/AppData/Local/Programs/Nevo/Nevo.exe", true},
      {"c:\\users\\testi\\appdata\\local\\programs\\nevo\\NEVO.EXE", true},
      {"C:\\Users\\Testi\\AppData\\Local\\\\Programs\\x\\..\\Nevo\\.\\Nevo.exe", true},
      {"C:\\Users\\Testi\\Downloads\\Nevo.exe", false},
      {"D:\\Users\\Testi\\AppData\\Local\\Programs\\Nevo\\Nevo.exe", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exe);
    FakePlatform platform;
    platform.vars = {{"LOCALAPPDATA", "C:\\Users\\Testi\\AppData\\Local"}};
    platform.exe = c.exe;
    // Whether letter case counts is the platform's answer, so the fake one must be told to behave
    // as Windows does.
    platform.ignoreCase = true;
    EXPECT_EQ(runningFromInstall(platform, pathsFor(platform)), c.installed);
  }
}
#else
TEST(Paths, FollowTheUsersFolders) {
  FakePlatform platform;
  // With no variables set, the data and configuration folders fall back to places under the home
  // folder. The run-time folder has no fallback and stays empty.
  Paths defaults = pathsFor(platform);
  EXPECT_EQ(defaults.installDir(), "/home/testi/.local/share/Programs/Nevo");
  EXPECT_EQ(defaults.installedExe(), "/home/testi/.local/share/Programs/Nevo/Nevo");
  EXPECT_EQ(defaults.configHome, "/home/testi/.config");
  EXPECT_EQ(defaults.runtimeDir, "");
  // Written out in full so that a change in how the name is derived fails here. Two builds that
  // derive different names for one installation would not claim the same path, and so would not
  // find each other.
  EXPECT_EQ(instanceName(defaults),
            "Nevo-59e5fd8310f00f422727a5c27923c92c960bec3202fe4f53529eeb3436aa4344");

  platform.vars = {{"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_RUNTIME_DIR", "/r"}};
  Paths set = pathsFor(platform);
  EXPECT_EQ(set.installedExe(), "/d/Programs/Nevo/Nevo");
  EXPECT_EQ(set.configHome, "/c");
  EXPECT_EQ(set.runtimeDir, "/r");
}

// The same path in other letter case appears twice and differs only in ignoreCase: the platform
// decides the comparison, not the system the test was built for.
TEST(Paths, RunningFromInstallComparesCleanedPaths) {
  const struct {
    const char* exe;
    bool ignoreCase;
    bool installed;
  } cases[] = {
      {"/home/testi/.local/share/Programs/Nevo/Nevo", false, true},
      {"/home/testi/.local/share//Programs/x/../Nevo/./Nevo", false, true},
      {"/home/testi/.local/share/programs/nevo/NEVO", false, false},
      {"/home/testi/.local/share/programs/nevo/NEVO", true, true},
      {"/home/testi/lataukset/Nevo", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exe);
    FakePlatform platform;
    platform.exe = c.exe;
    platform.ignoreCase = c.ignoreCase;
    EXPECT_EQ(runningFromInstall(platform, pathsFor(platform)), c.installed);
  }
}
#endif

TEST(Paths, DataDirIsCreatedWhenAsked) {
  TempDir dir;
  Paths p;
  p.dataHome = dir / "syvä/kansio";
  // Asking for the path is what makes the folder and its missing parents, so this call has to come
  // before the check that the folder exists.
  EXPECT_EQ(cleanPath(p.dataDir()), cleanPath(dir / "syvä/kansio/Nevo"));
  EXPECT_TRUE(std::filesystem::is_directory(fsPath(dir / "syvä/kansio/Nevo")));
}

TEST(Log, LinesCarryLocalDateAndTime) {
  TempDir dir;
  openLog(dir.path());
  logLine("asennettu /x/Nevo");
  logLine("toinen");
  closeLog();
  const std::string text = getFile(dir / "nevo.log");
  // regex_match must cover the whole text, so a heading, a blank line or a third entry would fail
  // as well.
  EXPECT_TRUE(
      std::regex_match(text, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} asennettu /x/Nevo\n)"
                                        R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} toinen\n)")))
      << text;
  // tm counts years from 1900 and months from 0, so month 0 is January. With tm_isdst at -1 mktime
  // works out summer time itself, and since it reads local time, the expected stamp holds in any
  // time zone.
  std::tm when{};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 0;
  when.tm_mday = 5;
  when.tm_hour = 7;
  when.tm_min = 8;
  when.tm_sec = 9;
  when.tm_isdst = -1;
  EXPECT_EQ(logStamp(std::mktime(&when)), "2026/01/05 07:08:09 ");
}

// The size is judged when the log is opened, and strictly: a log of exactly kLogRotateBytes stays
// and grows past the limit with the next line. When the log does move, it replaces the older one.
TEST(Log, MovesAsideOnlyWhenLargerThanOneMebibyte) {
  for (long size : {kLogRotateBytes, kLogRotateBytes + 1}) {
    SCOPED_TRACE(size);
    TempDir dir;
    putFile(dir / "nevo.log", std::string(static_cast<std::size_t>(size), 'x'));
    putFile(dir / "nevo.log.vanha", "vanhempi");
    openLog(dir.path());
    logLine("uusi");
    closeLog();
    const bool moved = size > kLogRotateBytes;
    EXPECT_EQ(std::filesystem::file_size(dir / "nevo.log.vanha"),
              moved ? static_cast<std::uintmax_t>(size) : 8u);
    // The new line is 25 bytes: 20 for the stamp with its closing space, 4 for "uusi" and 1 for
    // the line break. It is added to the old size when the log stayed in place.
    EXPECT_EQ(std::filesystem::file_size(dir / "nevo.log"),
              (moved ? 0u : static_cast<std::uintmax_t>(size)) + 25u);
  }
}

// Runs the whole of nevoMain on a fake platform whose folders lie in a temporary one. The program
// starts out as the installed copy; a test for another road changes platform before it calls
// start().
class RoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both systems' variables are set, with the same data folder for each, so the tests can look
    // in data/Nevo on either. They must be set before the next step, which derives the installed
    // program's path from them.
    platform.vars = {{"XDG_DATA_HOME", dir / "data"},
                     {"XDG_RUNTIME_DIR", dir / "run"},
                     {"LOCALAPPDATA", dir / "data"}};
    platform.exe = pathsFor(platform).installedExe();
#ifdef _WIN32
    platform.ignoreCase = true;
#endif
  }
  // Paths compared after lexical cleaning: Windows joins with "\".
  static std::string clean(const std::string& path) { return cleanPath(path); }
  // Runs before the fixture's members are destroyed, so no log is still open in the temporary
  // folder when dir goes.
  void TearDown() override { closeLog(); }
  int start(std::vector<std::string> args) {
    // The program's own path comes first, as in argv. It is read at this moment, so a test that
    // changes platform.exe must do so before start().
    args.insert(args.begin(), platform.exe);
    return nevoMain(platform, args, WebFiles{files, 1});
  }
  std::string log() {
    closeLog();
    return getFile(dir / "data/Nevo/nevo.log");
  }

  static constexpr unsigned char kIndex[] = "<title>Nevo</title>";
  // The size leaves out the NUL that ends the string literal, which would otherwise be served as
  // part of the page.
  const WebFile files[1] = {{"index.html", kIndex, sizeof kIndex - 1}};
  TempDir dir;
  FakePlatform platform;
};

TEST_F(RoadTest, UpdateCommandOutsideTheInstallFailsWithExitCodeOne) {
  platform.exe = dir / "lataukset/Nevo";
  EXPECT_EQ(start({"-PAIVITA"}), 1);
  EXPECT_NE(log().find(" päivitys: ohjelmaa ei ole asennettu\n"), std::string::npos);
  // The refusal comes before the instance is claimed and before a window is made, so a mistaken
  // update command leaves a running Nevo alone.
  EXPECT_EQ(platform.claimedPath, "");
  EXPECT_EQ(platform.window, nullptr);
}

TEST_F(RoadTest, DevelopmentBuildOutsideTheInstallOpensItsWindowWithoutInstalling) {
  // The case holds for a development build only, so the test stops here if the version is anything
  // else.
  ASSERT_EQ(std::string(kVersion), "dev");
  platform.exe = dir / "lataukset/Nevo";
  bool ran = false;
  platform.onRun = [&](FakeWindow&) { ran = true; };
  EXPECT_EQ(start({}), 0);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(platform.started.empty());
  EXPECT_FALSE(exists(dir / "data/Programs"));
}

TEST_F(RoadTest, SecondInstanceOnlyAsksTheFirstAndEndsWithZero) {
  platform.otherInstance = true;
  EXPECT_EQ(start({dir / "kisa.nevo"}), 0);
#ifdef _WIN32
  // No run-time folder there: the instance's name is kept in the data folder.
  const std::string lockDir = dir / "data/Nevo";
#else
  const std::string lockDir = dir / "run";
#endif
  EXPECT_EQ(clean(platform.claimedPath), clean(lockDir + "/" + instanceName(pathsFor(platform))));
  EXPECT_EQ(platform.window, nullptr);
}

TEST_F(RoadTest, WindowRoadServesThePageAndHandsOverTheProject) {
  const std::string project = dir / "Työ/./Kisa.NEVO";
  putFile(dir / "Työ/Kisa.NEVO", "{}");
  int pagePort = 0;
  std::string page, saved, startScript;
  bool presentedWhileRunning = false;
  // The checks run inside onRun because nevoMain has not returned yet and the page can still be
  // asked for. What is needed later is copied to the variables outside. An ASSERT here leaves only
  // this lambda, but pagePort then stays 0 and fails the check after start().
  platform.onRun = [&](FakeWindow& w) {
    EXPECT_EQ(clean(w.icon), clean(dir / "data/Nevo/nevo.ico"));
    EXPECT_TRUE(w.maximized);
    ASSERT_EQ(w.startScripts.size(), 1u);
    // The match keeps iterators into w.url, which must therefore not change while m is in use. A
    // match has three parts, the whole address, the port and the token; without a match m is
    // empty.
    const std::smatch m = [&] {
      std::smatch r;
      std::regex_match(w.url, r, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?t=([0-9a-f]{48}))"));
      return r;
    }();
    ASSERT_EQ(m.size(), 3u) << w.url;
    pagePort = std::stoi(m[1]);
    httplib::Client c("127.0.0.1", pagePort);
    auto res = c.Get("/");
    if (res) page = res->body;
    // The page's first question gets the project; its save goes back there.
    w.call(R"({"id":1,"name":"nevoStartupFile","args":[]})");
    // The project was given as "Työ/./Kisa.NEVO" but is saved under its cleaned path, so the
    // permission to write has to be compared after cleaning.
    auto post = c.Post(("/fs?t=" + m[2].str() + "&p=" + dir / "Työ/Kisa.NEVO").c_str(),
                       "tallennettu", "text/plain");
    if (post) saved = std::to_string(post->status);
    platform.presentHandler();
    // Work that the handler leaves to the window's queue gets its turn here, before the flag is
    // read.
    w.drain();
    presentedWhileRunning = w.presented;
  };
  EXPECT_EQ(start({project, "muuta"}), 0);
  EXPECT_EQ(platform.windowOptions.title, "Nevo");
  EXPECT_EQ(platform.windowOptions.width, 1400);
  EXPECT_EQ(platform.windowOptions.height, 900);
  EXPECT_EQ(clean(platform.windowOptions.dataFolder), clean(dir / "data/Nevo/WebView"));
  EXPECT_GT(pagePort, 0);
  EXPECT_EQ(page, "<title>Nevo</title>");
  EXPECT_EQ(saved, "200");
  EXPECT_EQ(getFile(dir / "Työ/Kisa.NEVO"), "tallennettu");
  EXPECT_TRUE(presentedWhileRunning);
  EXPECT_EQ(getFile(dir / "data/Nevo/nevo.ico"), ICO(64));
}

// The page gets the path as it was typed, "/./" included, while the name is the last element alone
// with its letter case kept.
TEST_F(RoadTest, StartupHandsTheProjectUnchanged) {
  const std::string project = dir / "Työ/./Kisa.NEVO";
  std::string handed;
  platform.onRun = [&](FakeWindow& w) {
    w.call(R"({"id":1,"name":"nevoStartupFile","args":[]})");
    // The answer reaches the page as a script, the last one evaluated. Calling back() on an empty
    // vector is undefined, so no answer becomes an empty text and fails the searches below.
    handed = w.evaluated.empty() ? "" : w.evaluated.back();
  };
  start({project});
  std::string quoted;  // as JSON writes it: Windows's backslashes doubled
  for (char c : project) quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
  EXPECT_NE(handed.find("\"path\":\"" + quoted + "\""), std::string::npos) << handed;
  EXPECT_NE(handed.find("\"name\":\"Kisa.NEVO\""), std::string::npos) << handed;
}

TEST_F(RoadTest, FatalWindowStartFailuresShowTheirMessage) {
  const struct {
    Status random, window;
    const char* message;
  } cases[] = {
      {Status::Error("satunnaisuus puuttuu"), Status(), "satunnaisuus puuttuu"},
      {Status(), Status::Error("Nevo tarvitsee WebKitGTK 4.1 -kirjaston."),
       "Nevo tarvitsee WebKitGTK 4.1 -kirjaston."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Each case has a fresh platform, so messages do not add up from one to the next. It borrows
    // the fixture's folders and program path to start as the installed copy, and only one of the
    // two steps fails in each case.
    FakePlatform p;
    p.vars = platform.vars;
    p.exe = platform.exe;
    p.random = c.random;
    p.windowError = c.window;
    std::vector<std::string> args = {p.exe};
    EXPECT_EQ(nevoMain(p, args, WebFiles{files, 1}), 1);
    // Comparing the whole list also shows that the message appears once and nothing else is shown
    // with it.
    EXPECT_EQ(p.messages, std::vector<std::string>{c.message});
  }
}

}  // namespace
}  // namespace nevo
