// Update checks against a local HTTPS server: download, swap, state, rollback.
#include "core/update.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "core/files.h"
#include "core/install.h"
#include "core/log.h"
#include "tests/support/install_fake.h"
#ifndef _WIN32
#include "tests/support/update_test_server.h"
#endif

namespace nevo {
namespace {

namespace fs = std::filesystem;

// A stand-in for an executable of that version: it answers "--versio".
std::string program(const std::string& version) { return "#!/bin/sh\necho " + version + "\n"; }

// An installed 1.3.0 in a user's folders under a temporary home, and its log.
class UpdateFiles : public ::testing::Test {
 protected:
  UpdateFiles() {
    paths = userFolders(platform, dir / "koti");
    exe = paths.installedExe();
    putFile(exe, program("1.3.0"));
    platform.exe = exe;
    resetReadyVersion();
    openLog(paths.dataDir());
  }
  ~UpdateFiles() override {
    closeLog();
    resetReadyVersion();
  }
  std::string log() { return getFile(paths.dataDir() + "/nevo.log"); }
  std::string state() { return getFile(paths.dataDir() + "/paivitys.json"); }

  TempDir dir;
  InstallTestPlatform platform;
  Paths paths;
  std::string exe;
};

TEST_F(UpdateFiles, RollbackNeedsSomethingToGoBackTo) {
  // No previous executable: the count keeps rising.
  writeState(paths, PendingState{"1.4.0", 3, ""});
  EXPECT_FALSE(rollbackIfBroken(platform, paths, "1.4.0"));
  EXPECT_FALSE(rollbackIfBroken(platform, paths, "1.4.0"));
  EXPECT_EQ(state(), R"({"version":"1.4.0","attempts":5})");

  // Another version's state is left alone.
  EXPECT_FALSE(rollbackIfBroken(platform, paths, "1.3.0"));
  EXPECT_EQ(state(), R"({"version":"1.4.0","attempts":5})");

  // The broken executable cannot be moved aside.
  putFile(exe + ".vanha", program("1.3.0"));
  fs::remove(fsPath(exe));
  EXPECT_FALSE(rollbackIfBroken(platform, paths, "1.4.0"));
#ifdef _WIN32
  const std::string step = "rename";  // the running file leaves its name
#else
  const std::string step = "link";  // the running file gets a second name
#endif
  EXPECT_NE(log().find(" palautus: " + step + " " + exe + " " + exe + ".viallinen: No such file"),
            std::string::npos)
      << log();
  EXPECT_EQ(getFile(exe + ".vanha"), program("1.3.0"));
  EXPECT_TRUE(platform.started.empty());
}

TEST_F(UpdateFiles, ConfirmationClearsTheRunningVersionOnly) {
  putFile(exe + ".vanha", "x");
  putFile(exe + ".viallinen", "y");
  writeState(paths, PendingState{"1.4.0", 2, "1.3.5"});
  markHealthy(platform, paths, "1.3.9");
  EXPECT_EQ(state(), R"({"version":"1.4.0","attempts":2,"skip":"1.3.5"})");
  EXPECT_FALSE(exists(exe + ".vanha"));
  EXPECT_FALSE(exists(exe + ".viallinen"));
  markHealthy(platform, paths, "1.4.0");
  EXPECT_EQ(state(), R"({"version":"","attempts":0,"skip":"1.3.5"})");
}

TEST_F(UpdateFiles, StateFileReadsLeniently) {
  const std::pair<const char*, PendingState> cases[] = {
      {"", {}},
      {"not json", {}},
      {"[1]", {}},
      {R"({"version":"1.4.0","attempts":2,"skip":"1.3.9"})", {"1.4.0", 2, "1.3.9"}},
      {R"({"VERSION":"1.4.0","attempts":"2","muu":1})", {"1.4.0", 0, ""}},
  };
  for (const auto& [text, expected] : cases) {
    putFile(statePath(paths), text);
    const PendingState s = readState(paths);
    EXPECT_EQ(s.version, expected.version) << text;
    EXPECT_EQ(s.attempts, expected.attempts) << text;
    EXPECT_EQ(s.skip, expected.skip) << text;
  }
  fs::remove(fsPath(statePath(paths)));
  EXPECT_EQ(readState(paths).version, "");
}

#ifdef _WIN32
// On Windows the update runs in the installed program, and so does the
// rollback, in the failed version itself. A running program's file can be
// renamed there but never replaced or removed: both steps move names around
// the running file. A small program stands in for Nevo.exe, running from the
// installed name throughout (the update tests on Linux go the whole road over
// HTTPS; under Wine the black-box test does).
TEST_F(UpdateFiles, TheRunningFileIsSwappedOutAndRolledBack) {
  const std::string runner = getFile(NEVO_RUNNING_PROGRAM);
  ASSERT_FALSE(runner.empty());
  putFile(exe, runner);  // 1.3.0, running
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION running{};
  auto start = [&] {
    std::wstring line = L"\"" + widen(exe) + L"\"";
    return CreateProcessW(widen(exe).c_str(), line.data(), nullptr, nullptr, FALSE,
                          CREATE_NO_WINDOW, nullptr, nullptr, &si, &running) != 0;
  };
  auto stop = [&] {
    TerminateProcess(running.hProcess, 0);
    WaitForSingleObject(running.hProcess, 10000);
    CloseHandle(running.hProcess);
    CloseHandle(running.hThread);
  };
  ASSERT_TRUE(start());
  const std::string next = runner + "1.4.0";  // another file, the same program
  putFile(exe + ".uusi", next);
  Status swapped = swapExecutables(
      platform, exe, [](const char* from, const char* to) { return renameFile(from, to); });
  ASSERT_TRUE(swapped.ok()) << swapped.message();
  EXPECT_EQ(getFile(exe), next);
  EXPECT_EQ(getFile(exe + ".vanha"), runner);
  EXPECT_FALSE(exists(exe + ".uusi"));
  stop();

  // 1.4.0 now runs from the installed name and never confirms.
  ASSERT_TRUE(start());
  writeState(paths, PendingState{"1.4.0", 0, ""});
  for (int count = 1; count <= 3; ++count) {
    EXPECT_FALSE(rollbackIfBroken(platform, paths, "1.4.0")) << count;
  }
  EXPECT_TRUE(rollbackIfBroken(platform, paths, "1.4.0")) << log();
  EXPECT_EQ(getFile(exe), runner);
  EXPECT_EQ(getFile(exe + ".viallinen"), next);
  EXPECT_FALSE(exists(exe + ".vanha"));
  EXPECT_EQ(state(), R"({"version":"","attempts":0,"skip":"1.4.0"})");
  ASSERT_EQ(platform.started.size(), 1u);
  EXPECT_EQ(platform.started[0].first, exe);
  EXPECT_NE(log().find(" versio 1.4.0 ei käynnistynyt, vanha versio palautettu\n"),
            std::string::npos);
  stop();
}
#else
using testing::TestSigner;
using testing::UpdateTestServer;

std::string manifestJson(const Manifest& m) {
  return nlohmann::json{{"version", m.version},
                        {"url", m.url},
                        {"sha256", m.sha256},
                        {"size", m.size},
                        {"sig", m.sig}}
      .dump();
}

// The same with a local HTTPS server standing in for the update host.
class Update : public UpdateFiles {
 protected:
  Update() : server(dir.path()) {
    server.server().Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      ++manifestRequests;
      if (manifestStatus != 200) {
        res.status = manifestStatus;
        return;
      }
      res.set_content(manifestJson(offered), "application/json");
    });
    server.server().Get(R"(/(Nevo-.*))",
                        [this](const httplib::Request& req, httplib::Response& res) {
                          ++downloads;
                          if (downloadStatus != 200) {
                            res.status = downloadStatus;
                            return;
                          }
                          auto it = served.find(req.matches[1]);
                          if (it == served.end()) {
                            res.status = 404;
                            return;
                          }
                          res.set_content(it->second, "application/octet-stream");
                        });
    server.server().Get(R"(/ohjaa/(.*))",
                        [this](const httplib::Request& req, httplib::Response& res) {
                          res.status = 302;
                          res.set_header("Location", redirects[req.matches[1]]);
                        });
    server.start();
    settings = server.settings("1.3.0", signer.publicKeyBase64());
  }

  // Offers version with the given executable bytes.
  void offer(const std::string& version, const std::string& bytes) {
    served["Nevo-" + version] = bytes;
    offered = testing::signedManifest(signer, version, bytes, "Nevo-" + version);
  }
  TestSigner signer;
  UpdateTestServer server;
  UpdateSettings settings;
  Manifest offered;
  std::map<std::string, std::string> served;
  std::map<std::string, std::string> redirects;  // /ohjaa/<name> -> Location
  std::atomic<int> manifestRequests{0}, downloads{0};
  int manifestStatus = 200, downloadStatus = 200;
};

TEST_F(Update, StagesANewerVersionBesideTheRunningOne) {
  writeState(paths, PendingState{"", 0, "1.2.0"});
  offer("1.4.0", program("1.4.0"));
  Status s = checkAndApply(platform, paths, settings);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(getFile(exe), program("1.4.0"));
  EXPECT_EQ(getFile(exe + ".vanha"), program("1.3.0"));
  EXPECT_FALSE(exists(exe + ".uusi"));
  struct stat st;
  ASSERT_EQ(stat(exe.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  // Compact, keys in order, the earlier skip dropped.
  EXPECT_EQ(state(), R"({"version":"1.4.0","attempts":0})");
  EXPECT_NE(getFile(paths.dataHome + "/applications/nevo.desktop").find("X-Nevo-Version=1.4.0\n"),
            std::string::npos);
  const UpdateStatus status = updateStatus("1.3.0");
  EXPECT_EQ(status.current, "1.3.0");
  EXPECT_EQ(status.ready, "1.4.0");
  EXPECT_NE(log().find(" päivitetty 1.3.0 -> 1.4.0\n"), std::string::npos) << log();

  // Already staged in this run: checked again, not downloaded again.
  ASSERT_TRUE(checkAndApply(platform, paths, settings).ok());
  EXPECT_EQ(manifestRequests, 2);
  EXPECT_EQ(downloads, 1);
}

TEST_F(Update, NothingHappensForTheSameAnOlderOrASkippedVersion) {
  struct Case {
    const char* offered;
    const char* skip;
  };
  for (const Case& c :
       {Case{"1.3.0", ""}, Case{"1.2.9", ""}, Case{"1.03.0", ""}, Case{"1.4.0", "1.4.0"}}) {
    writeState(paths, PendingState{"", 0, c.skip});
    const std::string before = state();
    offer(c.offered, "muu versio");
    Status s = checkAndApply(platform, paths, settings);
    EXPECT_TRUE(s.ok()) << c.offered << ": " << s.message();
    EXPECT_EQ(getFile(exe), program("1.3.0")) << c.offered;
    EXPECT_EQ(state(), before) << c.offered;
  }
  EXPECT_EQ(downloads, 0);
  EXPECT_EQ(updateStatus("1.3.0").ready, "");
}

TEST_F(Update, OnlyTheInstalledCopyUpdates) {
  platform.exe = dir / "Lataukset/Nevo";
  offer("1.4.0", program("1.4.0"));
  EXPECT_EQ(checkAndApply(platform, paths, settings).message(), "ohjelmaa ei ole asennettu");
  EXPECT_EQ(manifestRequests, 0);
}

TEST_F(Update, AFailedDownloadLeavesTheInstallAsItWas) {
  const std::string good = "versio 1.4.0, koko ohjelma";
  struct Case {
    const char* name;
    std::string servedBytes;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {"one byte short", good.substr(0, good.size() - 1), 200,
       "ladatun tiedoston tarkiste ei täsmää"},
      {"one byte long", good + "x", 200, "ladatun tiedoston tarkiste ei täsmää"},
      {"far too long", good + std::string(1 << 20, 'x'), 200,
       "ladatun tiedoston tarkiste ei täsmää"},
      {"other bytes", std::string(good.size(), 'x'), 200, "ladatun tiedoston tarkiste ei täsmää"},
      {"refused", good, 404, "lataus: 404 Not Found"},
      {"server error", good, 503, "lataus: 503 Service Unavailable"},
  };
  for (const Case& c : cases) {
    offer("1.4.0", good);
    served["Nevo-1.4.0"] = c.servedBytes;
    downloadStatus = c.status;
    putFile(exe + ".uusi", "jäänne aiemmasta");
    Status s = checkAndApply(platform, paths, settings);
    EXPECT_EQ(s.ok() ? "ok" : s.message(), c.error) << c.name;
    EXPECT_FALSE(exists(exe + ".uusi")) << c.name;
    EXPECT_FALSE(exists(exe + ".vanha")) << c.name;
    EXPECT_EQ(getFile(exe), program("1.3.0")) << c.name;
    EXPECT_EQ(updateStatus("1.3.0").ready, "") << c.name;
  }
  EXPECT_FALSE(exists(statePath(paths)));
}

// The download follows a redirect only to https on the update host itself,
// the rule its own address passes.
TEST_F(Update, DownloadRedirectsStayOnTheUpdateHost) {
  const std::string host = UpdateTestServer::kHost;
  const std::string refused = "päivityksen osoite ei kelpaa: uudelleenohjaus osoitteeseen ";
  const struct {
    const char* name;
    std::string location;
    std::string error;  // "" when the update goes through
  } cases[] = {
      {"sama", "https://" + host + "/Nevo-1.4.0", ""},
      {"suhteellinen", "/Nevo-1.4.0", ""},
      {"ketju", "/ohjaa/sama", ""},
      {"muu", "https://muu.example/Nevo-1.4.0", refused + "https://muu.example/Nevo-1.4.0"},
      {"http", "http://" + host + "/Nevo-1.4.0", refused + "http://" + host + "/Nevo-1.4.0"},
      {"portti", "https://" + host + ":443/Nevo-1.4.0",
       refused + "https://" + host + ":443/Nevo-1.4.0"},
      {"kierto", "/ohjaa/kierto",
       "GET https://" + host + "/ohjaa/kierto: liian monta uudelleenohjausta"},
  };
  for (const auto& c : cases) redirects[c.name] = c.location;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    putFile(exe, program("1.3.0"));
    fs::remove(exe + ".vanha");
    fs::remove(statePath(paths));
    resetReadyVersion();
    downloads = 0;
    offer("1.4.0", program("1.4.0"));
    offered.url = "https://" + host + "/ohjaa/" + c.name;  // the address is not signed
    Status s = checkAndApply(platform, paths, settings);
    EXPECT_EQ(s.ok() ? "" : s.message(), c.error);
    EXPECT_EQ(getFile(exe), program(c.error.empty() ? "1.4.0" : "1.3.0"));
    EXPECT_EQ(downloads, c.error.empty() ? 1 : 0) << "the refused address was asked";
    EXPECT_FALSE(exists(exe + ".uusi"));
  }
}

TEST_F(Update, DigestIsComparedIgnoringLetterCase) {
  const std::string bytes = program("1.4.0");
  Manifest m = testing::signedManifest(signer, "1.4.0", bytes, "Nevo-1.4.0");
  for (char& c : m.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  m.sig = signer.sign(signedText(m));  // signed as written, in capitals
  Status s = download(settings, std::chrono::steady_clock::now() + std::chrono::seconds(20),
                      exe + ".uusi", (served["Nevo-1.4.0"] = bytes, m));
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(getFile(exe + ".uusi"), bytes);
}

TEST_F(Update, ManifestFailuresComeBackUnchanged) {
  manifestStatus = 404;
  EXPECT_EQ(checkAndApply(platform, paths, settings).message(), "palvelin vastasi 404 Not Found");
  manifestStatus = 200;
  offer("1.4.0", program("1.4.0"));
  offered.url = "https://muu.example/Nevo-1.4.0";
  offered.sig = signer.sign(signedText(offered));
  EXPECT_EQ(checkAndApply(platform, paths, settings).message(), "päivityksen osoite ei kelpaa");
  EXPECT_EQ(downloads, 0);
}

TEST_F(Update, SwapFailuresPutTheOldExecutableBack) {
  // The old copy cannot be kept aside: a folder holds its side name.
  writeState(paths, PendingState{"", 0, "1.3.5"});
  const std::string before = state();
  offer("1.4.0", program("1.4.0"));
  fs::create_directories(exe + ".vanha/x");
  Status s = checkAndApply(platform, paths, settings);
  EXPECT_EQ(s.message(), "vanhaa versiota ei voitu siirtää: rename " + exe + ".uusi " + exe +
                             ".vanha: Is a directory");
  EXPECT_EQ(getFile(exe), program("1.3.0"));
  EXPECT_FALSE(exists(exe + ".uusi"));
  EXPECT_EQ(state(), before) << "the pending version stayed behind";
  fs::remove_all(exe + ".vanha");

  // Where the file system cannot swap two names, a link keeps the old copy.
  struct NoExchange : InstallTestPlatform {
    Status exchangeFiles(const std::string&, const std::string&) override {
      return Status::Error("exchange: Invalid argument");
    }
  } noExchange;
  putFile(exe + ".uusi", program("1.4.0"));
  ASSERT_TRUE(swapExecutables(noExchange, exe, std::rename).ok());
  EXPECT_EQ(getFile(exe), program("1.4.0"));
  EXPECT_EQ(getFile(exe + ".vanha"), program("1.3.0"));
  putFile(exe, program("1.3.0"));
  fs::remove(exe + ".vanha");

  // The last rename fails: the program keeps its name and its file.
  const struct {
    const char* name;
    Platform* platform;
    std::string error;
  } cases[] = {
      {"names swapped", &platform,
       "vanhaa versiota ei voitu siirtää: rename " + exe + ".uusi " + exe +
           ".vanha: Permission denied"},
      {"linked", &noExchange,
       "uutta versiota ei voitu ottaa käyttöön: rename " + exe + ".uusi " + exe +
           ": Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    putFile(exe + ".uusi", program("1.4.0"));
    s = swapExecutables(*c.platform, exe, [&](const char*, const char*) {
      errno = EACCES;
      return -1;
    });
    EXPECT_EQ(s.message(), c.error);
    EXPECT_EQ(getFile(exe), program("1.3.0"));
    EXPECT_FALSE(exists(exe + ".vanha"));
    EXPECT_FALSE(exists(exe + ".uusi"));
  }
}

// A download is started once before it is put in place; one that does not
// start, or answers with another version, never replaces the program.
TEST_F(Update, ADownloadThatDoesNotAnswerWithItsVersionIsNotSwappedIn) {
  const std::string prefix = "uusi versio ei käynnistynyt: ";
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;  // after the prefix; "" for the file's own path
  };
  const Case cases[] = {
      {"not a program", "versio 1.4.0", ""},
      {"another version", program("1.4.1"), "se ilmoitti version \"1.4.1\", odotettiin 1.4.0"},
      {"says nothing", "#!/bin/sh\n", "se ilmoitti version \"\", odotettiin 1.4.0"},
      {"fails", "#!/bin/sh\necho 1.4.0\nexit 3\n", "päättyi koodilla 3"},
      {"crashes", "#!/bin/sh\necho 1.4.0\nkill -SEGV $$\n", "päättyi signaaliin 11"},
  };
  writeState(paths, PendingState{"", 0, "1.3.5"});
  const std::string before = state();
  for (const Case& c : cases) {
    offer("1.4.0", c.bytes);
    Status s = checkAndApply(platform, paths, settings);
    const std::string error = c.error.empty() ? exe + ".uusi: Exec format error" : c.error;
    EXPECT_EQ(s.ok() ? "ok" : s.message(), prefix + error) << c.name;
    EXPECT_EQ(getFile(exe), program("1.3.0")) << c.name;
    EXPECT_FALSE(exists(exe + ".uusi")) << c.name;
    EXPECT_FALSE(exists(exe + ".vanha")) << c.name;
    EXPECT_EQ(state(), before) << c.name;
    EXPECT_EQ(updateStatus("1.3.0").ready, "") << c.name;
  }

  // One that hangs is stopped at the limit, not left running.
  const std::string hangs = dir / "jumittuu";
  putFile(hangs, "#!/bin/sh\necho $$ > \"$0.pid\"\nexec sleep 60\n");
  fs::permissions(hangs, fs::perms::owner_all);
  EXPECT_EQ(answersVersion(platform, hangs, "1.4.0", std::chrono::milliseconds(1500)).message(),
            prefix + "ei vastannut 2 sekunnissa");
  const pid_t pid = static_cast<pid_t>(std::stol(getFile(hangs + ".pid")));
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

// The whole road: staged over HTTPS, three unconfirmed starts, the fourth
// rolls back; the old version then refuses the failed one and confirms.
TEST_F(Update, AVersionThatNeverConfirmsIsRolledBackOnTheFourthStart) {
  offer("1.4.0", program("1.4.0"));
  ASSERT_TRUE(checkAndApply(platform, paths, settings).ok());

  for (int start = 1; start <= 3; ++start) {
    EXPECT_FALSE(rollbackIfBroken(platform, paths, "1.4.0")) << start;
    EXPECT_EQ(state(), R"({"version":"1.4.0","attempts":)" + std::to_string(start) + "}");
    EXPECT_EQ(getFile(exe), program("1.4.0"));
  }
  EXPECT_TRUE(platform.started.empty());
  EXPECT_TRUE(rollbackIfBroken(platform, paths, "1.4.0"));
  EXPECT_EQ(getFile(exe), program("1.3.0"));
  EXPECT_EQ(getFile(exe + ".viallinen"), program("1.4.0"));
  EXPECT_FALSE(exists(exe + ".vanha"));
  EXPECT_EQ(state(), R"({"version":"","attempts":0,"skip":"1.4.0"})");
  ASSERT_EQ(platform.started.size(), 1u);
  EXPECT_EQ(platform.started[0].first, exe);
  EXPECT_TRUE(platform.started[0].second.empty());
  EXPECT_NE(log().find(" versio 1.4.0 ei käynnistynyt, vanha versio palautettu\n"),
            std::string::npos);

  // The restored 1.3.0 starts in a new process: nothing to count.
  resetReadyVersion();
  EXPECT_FALSE(rollbackIfBroken(platform, paths, "1.3.0"));
  ASSERT_TRUE(checkAndApply(platform, paths, settings).ok());
  EXPECT_EQ(downloads, 1) << "the skipped version was fetched again";
  markHealthy(platform, paths, "1.3.0");
  EXPECT_FALSE(exists(exe + ".viallinen"));
  EXPECT_EQ(state(), R"({"version":"","attempts":0,"skip":"1.4.0"})");

  // A later version is welcome again, and the skip goes.
  offer("1.4.1", program("1.4.1"));
  ASSERT_TRUE(checkAndApply(platform, paths, settings).ok());
  EXPECT_EQ(getFile(exe), program("1.4.1"));
  EXPECT_EQ(state(), R"({"version":"1.4.1","attempts":0})");
}

TEST_F(Update, BackgroundTaskWaitsTwentySecondsThenFourHours) {
  manifestStatus = 500;
  std::vector<std::chrono::seconds> waits;
  updateLoop(platform, paths, settings, [&](std::chrono::seconds d) {
    waits.push_back(d);
    return waits.size() < 3;
  });
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{std::chrono::seconds(20),
                                                      std::chrono::seconds(14400),
                                                      std::chrono::seconds(14400)}));
  EXPECT_EQ(manifestRequests, 2);
  const std::string line = " päivitystarkistus: palvelin vastasi 500 Internal Server Error\n";
  const std::string text = log();
  const std::size_t first = text.find(line);
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_NE(text.find(line, first + 1), std::string::npos) << text;

  // A development build never asks.
  waits.clear();
  UpdateSettings dev = settings;
  dev.version = "dev";
  updateLoop(platform, paths, dev, [&](std::chrono::seconds d) {
    waits.push_back(d);
    return true;
  });
  EXPECT_TRUE(waits.empty());
  EXPECT_EQ(manifestRequests, 2);
}

// What the program at path answers to "--versio"; "" when it does not start.
std::string answerOf(const std::string& path) {
  std::FILE* p = popen(("'" + path + "' --versio 2>/dev/null").c_str(), "r");
  if (!p) return "";
  std::string out;
  char buf[256];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Runs the step helper, killed at its n-th rename or link (0: never); true
// when the kill came.
bool killedAtStep(int n, const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("LD_PRELOAD", NEVO_KILL_AT_STEP_LIB, 1);
    setenv("NEVO_KILL_AT_STEP", std::to_string(n).c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(NEVO_UPDATE_STEP)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(NEVO_UPDATE_STEP, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return true;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "step " << n;
  return false;
}

// A process killed at any rename or link of an update, a rollback or an
// installation leaves a program that starts, and the next start finishes the
// work or undoes it.
TEST_F(Update, AKillAtAnyStepLeavesAProgramThatStarts) {
  const std::string home = dir / "koti";
  const std::string source = dir / "Lataukset/Nevo";
  auto runnable = [](const std::string& path, const std::string& bytes) {
    putFile(path, bytes);
    fs::permissions(path, fs::perms::owner_all);
  };
  auto clean = [&] {
    for (const char* side : {"", ".uusi", ".vanha", ".viallinen"}) fs::remove(exe + side);
    fs::remove(statePath(paths));
    resetReadyVersion();
  };
  offer("1.4.0", program("1.4.0"));

  struct Scenario {
    const char* name;
    std::function<void()> setUp;
    std::vector<std::string> args;
    // After the kill: the next start (its rollback check, and once it owns
    // the instance, the settling of what was left) and what must then hold.
    std::function<void(const std::string& running)> nextStart;
  };
  const Scenario scenarios[] = {
      {"update",
       [&] { runnable(exe, program("1.3.0")); },
       {"update", home, settings.connectTo, settings.caFile, signer.publicKeyBase64()},
       [&](const std::string& running) {
         rollbackIfBroken(platform, paths, running);
         finishInterrupted(platform, paths, running);
         const PendingState st = readState(paths);
         if (answerOf(exe) == "1.4.0") {
           EXPECT_EQ(st.version, "1.4.0");
           EXPECT_EQ(answerOf(exe + ".vanha"), "1.3.0");
         } else {
           EXPECT_EQ(answerOf(exe), "1.3.0");
           EXPECT_EQ(st.version, "");
           EXPECT_FALSE(exists(exe + ".uusi"));
         }
       }},
      {"rollback",
       [&] {
         runnable(exe, program("1.4.0"));
         runnable(exe + ".vanha", program("1.3.0"));
         writeState(paths, PendingState{"1.4.0", 3, ""});
       },
       {"start", home, "1.4.0"},
       [&](const std::string& running) {
         rollbackIfBroken(platform, paths, running);
         finishInterrupted(platform, paths, running);
         EXPECT_EQ(answerOf(exe), "1.3.0");
         EXPECT_EQ(state(), R"({"version":"","attempts":0,"skip":"1.4.0"})");
       }},
      {"install",
       [&] {
         runnable(exe, program("1.3.0"));
         runnable(source, program("1.4.0"));
       },
       {"install", home, source},
       [&](const std::string&) {
         EXPECT_FALSE(killedAtStep(0, {"install", home, source}));
         EXPECT_EQ(answerOf(exe), "1.4.0");
       }},
  };
  for (const Scenario& sc : scenarios) {
    int kills = 0;
    for (int n = 1; n < 60; ++n) {
      SCOPED_TRACE(std::string(sc.name) + ", killed at step " + std::to_string(n));
      clean();
      sc.setUp();
      if (!killedAtStep(n, sc.args)) break;
      ++kills;
      const std::string running = answerOf(exe);
      ASSERT_TRUE(running == "1.3.0" || running == "1.4.0") << "\"" << running << "\"";
      sc.nextStart(running);
    }
    EXPECT_GE(kills, 2) << sc.name << ": the step made too few renames to test";
  }
}

// The real program: the update command outside an installation.
TEST(UpdateCommand, NotInstalledExitsOneAndLogs) {
  TempDir dir;
  const std::string data = dir / "data";
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("HOME", dir.path().c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    execl(NEVO_BINARY, "Nevo", "-PAIVITA", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string log = getFile(data + "/Nevo/nevo.log");
  EXPECT_NE(log.find(" päivitys: ohjelmaa ei ole asennettu\n"), std::string::npos) << log;
  EXPECT_FALSE(exists(data + "/Programs"));
}

// The real program started from its install directory for the fourth time
// with an unconfirmed version: it restores the previous one and starts it.
// The development build plays the staged version, so the state names "dev".
// Only a start with a display counts, so this one needs one.
TEST(UpdateCommand, InstalledCopyRollsBackOnItsFourthUnconfirmedStart) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
  TempDir dir;
  const std::string data = dir / "O'Brien/data";
  const std::string exe = data + "/Programs/Nevo/Nevo";
  fs::create_directories(data + "/Programs/Nevo");
  fs::copy_file(NEVO_BINARY, exe);
  // The previous version, as far as this test needs one: it leaves a mark.
  putFile(exe + ".vanha", "#!/bin/sh\ntouch \"$0.ajettu\"\n");
  fs::permissions(exe + ".vanha", fs::perms::owner_all);
  putFile(data + "/Nevo/paivitys.json", R"({"version":"dev","attempts":3})");

  const pid_t pid = fork();
  if (pid == 0) {
    setenv("HOME", (dir / "O'Brien").c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "O'Brien/config").c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("WAYLAND_DISPLAY");
    execl(exe.c_str(), "Nevo", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(getFile(exe + ".viallinen"), getFile(NEVO_BINARY));
  EXPECT_FALSE(exists(exe + ".vanha"));
  EXPECT_EQ(getFile(data + "/Nevo/paivitys.json"), R"({"version":"","attempts":0,"skip":"dev"})");
  EXPECT_NE(getFile(data + "/Nevo/nevo.log")
                .find(" versio dev ei käynnistynyt, vanha versio palautettu\n"),
            std::string::npos);
  bool ran = false;
  for (int i = 0; i < 50 && !ran; ++i) {
    ran = exists(exe + ".ajettu");
    if (!ran) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(ran) << "the restored version was not started";
}

// Without a display the page goes to a browser, which may never be opened:
// such a start is not counted, so a working version is not rolled back
// because it was started that way. Once the page has been served, the
// version is confirmed.
TEST(UpdateCommand, AStartWithoutADisplayIsNotCountedAndServingThePageConfirmsIt) {
  TempDir dir;
  const std::string data = dir / "data";
  const std::string exe = data + "/Programs/Nevo/Nevo";
  fs::create_directories(data + "/Programs/Nevo");
  fs::copy_file(NEVO_BINARY, exe);
  putFile(exe + ".vanha", "#!/bin/sh\ntouch \"$0.ajettu\"\n");
  fs::permissions(exe + ".vanha", fs::perms::owner_all);
  const std::string pending = R"({"version":"dev","attempts":3})";
  putFile(data + "/Nevo/paivitys.json", pending);
  const std::string out = dir / "out.txt";

  for (int start = 1; start <= 3; ++start) {
    const bool fetchPage = start == 3;
    fs::remove(out);  // the address read below must be this start's
    const pid_t pid = fork();
    if (pid == 0) {
      const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      setenv("HOME", dir.path().c_str(), 1);
      setenv("XDG_DATA_HOME", data.c_str(), 1);
      setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
      unsetenv("XDG_RUNTIME_DIR");
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      execl(exe.c_str(), "Nevo", static_cast<char*>(nullptr));
      _exit(127);
    }
    bool serving = false;
    for (int i = 0; i < 100 && !serving; ++i) {
      serving = getFile(out).rfind("Nevo: http://127.0.0.1:", 0) == 0;
      if (!serving) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    bool confirmed = false;
    if (serving && fetchPage) {
      const std::string line = getFile(out);
      const int port = std::stoi(line.substr(std::string("Nevo: http://127.0.0.1:").size()));
      httplib::Client client("127.0.0.1", port);
      auto res = client.Get("/");
      ASSERT_TRUE(res) << httplib::to_string(res.error()) << " port " << port;
      EXPECT_EQ(res->status, 200);
      for (int i = 0; i < 100 && !confirmed; ++i) {
        confirmed = !exists(exe + ".vanha");
        if (!confirmed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_TRUE(serving) << start << ": " << getFile(out);
    EXPECT_EQ(getFile(exe), getFile(NEVO_BINARY)) << start;
    EXPECT_FALSE(exists(exe + ".viallinen")) << start;
    if (fetchPage) {
      EXPECT_TRUE(confirmed);
      EXPECT_EQ(getFile(data + "/Nevo/paivitys.json"), R"({"version":"","attempts":0})");
    } else {
      EXPECT_EQ(getFile(data + "/Nevo/paivitys.json"), pending) << start;
      EXPECT_TRUE(exists(exe + ".vanha")) << start;
    }
  }
  EXPECT_FALSE(exists(exe + ".ajettu"));
}

#endif

}  // namespace
}  // namespace nevo
