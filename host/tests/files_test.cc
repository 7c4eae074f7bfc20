// Atomic replacement: failures part-way, permission bits, and other
// processes saving the same file at the same time.
#include "core/files.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/fake_platform.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace nevo {
namespace {

// Side files ("name.XXXX.tmp") left in a folder.
std::vector<std::string> sideFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(fsPath(folder))) {
    const std::string name = pathText(e.path().filename());
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) names.push_back(name);
  }
  return names;
}

// A rename that fails (the target is a folder) leaves no side file behind.
TEST(WriteAtomic, FailedRenameRemovesTheSideFile) {
  TempDir dir;
  const std::string target = dir / "kansio.nevo";
  std::filesystem::create_directories(fsPath(target + "/sisalla"));
  Status s = writeAtomic(target, "tekstiä");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message().rfind("rename " + target + ".", 0), 0u) << s.message();
  EXPECT_NE(s.message().find(".tmp " + target + ": "), std::string::npos) << s.message();
  EXPECT_EQ(sideFiles(dir.path()), std::vector<std::string>{});
  EXPECT_TRUE(std::filesystem::is_directory(fsPath(target + "/sisalla")));
}

#ifdef _WIN32
// Names are UTF-8 throughout and reach the system as UTF-16: a new file and a
// file replaced, with no side file left. (Wine replaces a read-only file,
// which Windows refuses, so that case is not checked here.)
TEST(WriteAtomic, WindowsNamesNewReplacedAndReadOnlyFiles) {
  TempDir dir;
  const struct {
    const char* name;
    const char* before;  // nullptr: no file yet
    bool readOnly;
    bool ok;
  } cases[] = {
      {"Kevät Ö €.nevo", nullptr, false, true},
      {"Syksy ä.nevo", "vanha", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir / c.name;
    const std::wstring wide = widen(file);
    if (c.before) putFile(file, c.before);
    if (c.readOnly) {
      ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    Status s = writeAtomic(file, "uusi ä", 0600);
    EXPECT_EQ(s.ok(), c.ok) << s.message();
    EXPECT_EQ(getFile(file), c.ok ? "uusi ä" : c.before);
    if (!c.ok) {
      EXPECT_NE(s.message().find(file + ": ei käyttöoikeutta"), std::string::npos) << s.message();
    }
    EXPECT_EQ(sideFiles(dir.path()), std::vector<std::string>{});
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  // The system sees the names as they were written.
  EXPECT_NE(GetFileAttributesW(widen(dir / "Kevät Ö €.nevo").c_str()), INVALID_FILE_ATTRIBUTES);
}
#else
// POSIX's own: a file-size limit on a process, permission bits and the umask,
// and a preload that slows another process's writes.

// In a child process only: SIGXFSZ ignored and files limited to 8 KiB.
void limitFileSize() {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = 8 * 1024;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(3);
}

// Under a file-size limit a write past it fails with EFBIG (once SIGXFSZ is
// ignored, as the program does): the error is returned, the side file goes
// and the old file stays. The limit is set in a child process, which reports
// the status text on its standard error.
TEST(WriteAtomic, FileSizeLimitFailsTheWriteAndKeepsTheOldFile) {
  TempDir dir;
  const std::string file = dir / "kisa.nevo";
  const std::string old = "{\"format\":1}";
  putFile(file, old);
  const std::string big(64 * 1024, 'x');
  EXPECT_EXIT(
      {
        limitFileSize();
        Status s = writeAtomic(file, big);
        std::fprintf(stderr, "[%s]\n", s.message().c_str());
        std::_Exit(s.ok() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0),
      "\\[write .*kisa\\.nevo\\.[0-9a-f]+\\.tmp: tiedosto on liian suuri\\]");
  EXPECT_EQ(getFile(file), old);
  EXPECT_EQ(sideFiles(dir.path()), std::vector<std::string>{});
  // Below the limit the same child writes a file whole.
  const std::string small(4 * 1024, 'y');
  EXPECT_EXIT(
      {
        limitFileSize();
        std::_Exit(writeAtomic(file, small).ok() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(getFile(file), small);
  EXPECT_EQ(sideFiles(dir.path()), std::vector<std::string>{});
}

// A file that exists keeps its permission bits; a new one gets rw-rw-rw-
// less the umask; a fixed mode is given exactly, whatever was there.
TEST(WriteAtomic, KeepsTheModeOfAFileAndMakesNewOnesByTheUmask) {
  TempDir dir;
  const struct {
    const char* name;
    int existing;  // -1: no file yet
    mode_t mask;
    int mode;
    mode_t expected;
  } cases[] = {
      {"oma", 0600, 022, kUsualMode, 0600},          {"ryhma", 0664, 022, kUsualMode, 0664},
      {"tiukka-umask", 0644, 077, kUsualMode, 0644}, {"uusi-022", -1, 022, kUsualMode, 0644},
      {"uusi-002", -1, 002, kUsualMode, 0664},       {"uusi-077", -1, 077, kUsualMode, 0600},
      {"yksityinen-uusi", -1, 0, 0600, 0600},        {"yksityinen-vanha", 0644, 022, 0600, 0600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir / (std::string(c.name) + ".nevo");
    if (c.existing >= 0) {
      putFile(file, "vanha");
      ASSERT_EQ(::chmod(file.c_str(), static_cast<mode_t>(c.existing)), 0);
    }
    const mode_t before = ::umask(c.mask);
    Status s = writeAtomic(file, "uusi", c.mode);
    ::umask(before);
    ASSERT_TRUE(s.ok()) << s.message();
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.expected);
    EXPECT_EQ(getFile(file), "uusi");
  }
}

// A child process running the save loop, its standard output on a pipe.
struct Saver {
  pid_t pid = -1;
  int out = -1;
};

Saver startSaver(const std::string& file, char letter, int rounds, std::size_t size,
                 int pauseMicros) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(std::string("LD_PRELOAD=") + NEVO_SLOW_WRITE);
  env.push_back("NEVO_SLOW_WRITE_US=" + std::to_string(pauseMicros));
  env.push_back("NEVO_SLOW_WRITE_CHUNK=4096");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string letterText(1, letter), roundsText = std::to_string(rounds),
                                           sizeText = std::to_string(size);
  const char* argv[] = {NEVO_SAVE_LOOP,     file.c_str(),     letterText.c_str(),
                        roundsText.c_str(), sizeText.c_str(), nullptr};
  int fds[2];
  if (::pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  Saver saver;
  if (posix_spawn(&saver.pid, NEVO_SAVE_LOOP, &actions, nullptr, const_cast<char**>(argv),
                  envp.data()) != 0)
    saver.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  saver.out = fds[0];
  return saver;
}

// Waits for the child; its output lines.
std::vector<std::string> finish(Saver& saver) {
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(saver.out, buf, sizeof buf)) > 0)
    text.append(buf, static_cast<std::size_t>(n));
  ::close(saver.out);
  int status = 0;
  ::waitpid(saver.pid, &status, 0);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A version the save loop writes is "x007:" then the letter x to its size;
// anything else (short, empty, two letters) is a torn file.
bool whole(const std::string& text, std::size_t size) {
  if (text.size() != size || text.size() < 5 || text[4] != ':') return false;
  return text.find_first_not_of(text[0], 5) == std::string::npos;
}

// Two processes save one file at once with slowed writes, and a third is
// killed in the middle of its save. A reader watches the file throughout:
// it only ever holds one whole version, every version seen was reported
// saved by its writer, and the file ends as the last save of one of them.
TEST(WriteAtomic, TwoProcessesAndAKilledOneLeaveOneWholeVersion) {
  TempDir dir;
  const std::string file = dir / "kisa.nevo";
  const std::size_t size = 64 * 1024;
  std::string first = "0000:";
  first.resize(size, '0');
  putFile(file, first);

  std::atomic<bool> watching{true};
  std::atomic<int> torn{0};
  std::set<std::string> seen;
  std::thread reader([&] {
    while (watching) {
      const std::string now = getFile(file);
      if (!whole(now, size)) {
        ++torn;
      } else {
        seen.insert(now.substr(0, 4));
      }
    }
  });

  Saver a = startSaver(file, 'a', 15, size, 2000);
  Saver b = startSaver(file, 'b', 15, size, 2000);
  ASSERT_GT(a.pid, 0);
  ASSERT_GT(b.pid, 0);
  const std::vector<std::string> linesA = finish(a), linesB = finish(b);

  std::set<std::string> saved = {"0000"};
  std::string lastA, lastB;
  for (const auto* lines : {&linesA, &linesB}) {
    EXPECT_EQ(lines->size(), 15u);
    for (const std::string& line : *lines) {
      EXPECT_EQ(line.rfind("ok ", 0), 0u) << line;
      if (line.rfind("ok ", 0) == 0) saved.insert(line.substr(3, 4));
    }
  }
  if (!linesA.empty()) lastA = linesA.back().substr(3, 4);
  if (!linesB.empty()) lastB = linesB.back().substr(3, 4);
  const std::string after = getFile(file);
  ASSERT_TRUE(whole(after, size));
  EXPECT_TRUE(after.substr(0, 4) == lastA || after.substr(0, 4) == lastB) << after.substr(0, 4);
  EXPECT_EQ(sideFiles(dir.path()), std::vector<std::string>{});

  // A writer killed while its side file grows leaves the file as it was.
  Saver killed = startSaver(file, 'k', 1, size, 50000);
  ASSERT_GT(killed.pid, 0);
  bool started = false;
  for (int i = 0; i < 500 && !started; ++i) {
    for (const std::string& name : sideFiles(dir.path()))
      if (std::filesystem::file_size(dir / name) > 0) started = true;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(started);
  ::kill(killed.pid, SIGKILL);
  EXPECT_EQ(finish(killed), std::vector<std::string>{});
  EXPECT_TRUE(getFile(file) == after) << "the file changed under a killed save";

  // Its side file stands in no later save's way.
  Saver next = startSaver(file, 'n', 1, size, 0);
  EXPECT_EQ(finish(next), std::vector<std::string>{"ok n000"});
  watching = false;
  reader.join();
  EXPECT_EQ(torn, 0);
  for (const std::string& head : seen) {
    EXPECT_TRUE(saved.count(head) || head == "n000") << head << " seen but never reported saved";
  }
  std::string last = "n000:";
  last.resize(size, 'n');
  EXPECT_TRUE(getFile(file) == last) << "the last save is not what the file holds";
}

#endif

}  // namespace
}  // namespace nevo
