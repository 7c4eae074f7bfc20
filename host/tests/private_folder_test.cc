// The data folder and the log are the user's alone, whatever the umask.
#include "core/private_folder.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <functional>

#include "core/app.h"
#include "core/files.h"
#include "core/icon.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/update.h"
#include "tests/support/fake_platform.h"

namespace nevo {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// Windows has no permission bits: a folder made under %LOCALAPPDATA% and the
// files in it take that folder's access rules, its owner's alone. What must
// hold there is that the folder is made with its missing parents, under any
// name, and that every file Nevo keeps in it can be written again and again
// (a file left read-only would stop the next save).
TEST(PrivateFolder, DataFolderIsMadeWithItsParentsAndItsFilesStayWritable) {
  TempDir dir;
  App app;
  app.paths.dataHome = dir / "Käyttäjä Ö/AppData/Local";
  const std::string data = app.paths.dataDir();
  EXPECT_TRUE(fs::is_directory(fsPath(dir / "Käyttäjä Ö/AppData/Local/Nevo")));
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    openLog(data);
    logLine("käynnistys " + std::to_string(round));
    closeLog();
    writeState(app.paths, PendingState{"1.3." + std::to_string(round), round, ""});
    setIcon(app);
    for (const char* name : {"nevo.log", "paivitys.json", "nevo.ico"}) {
      SCOPED_TRACE(name);
      const fs::path file = fsPath(data + "/" + name);
      ASSERT_TRUE(fs::is_regular_file(file));
      EXPECT_NE(fs::status(file).permissions() & fs::perms::owner_write, fs::perms::none);
    }
  }
  EXPECT_NE(getFile(data + "/nevo.log").find(" käynnistys 2\n"), std::string::npos);
  EXPECT_EQ(readState(app.paths).version, "1.3.2");
}
#else
unsigned modeOf(const std::string& path) {
  return static_cast<unsigned>(fs::symlink_status(path).permissions() & fs::perms::all);
}

// Sets the process's umask for one test and puts the old one back.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(PrivateFolder, DataFolderItsMissingParentsAndTheLogAreMadePrivate) {
  for (mode_t mask : {0000, 0022, 0077}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    Umask umask(mask);
    TempDir dir;
    fs::create_directories(dir / "koti");
    fs::permissions(dir / "koti", fs::perms(0755));
    Paths paths;
    paths.dataHome = dir / "koti/.local/share";
    const std::string data = paths.dataDir();
    EXPECT_EQ(data, dir / "koti/.local/share/Nevo");
    for (const char* made : {"koti/.local", "koti/.local/share", "koti/.local/share/Nevo"}) {
      SCOPED_TRACE(made);
      EXPECT_EQ(modeOf(dir / made), 0700u);
    }
    EXPECT_EQ(modeOf(dir / "koti"), 0755u);  // a folder that was there is not Nevo's to change

    openLog(data);
    logLine("käynnistys");
    closeLog();
    EXPECT_EQ(modeOf(data + "/nevo.log"), 0600u);
  }
}

TEST(PrivateFolder, AnOpenFolderAndLogFromBeforeAreNarrowed) {
  Umask umask(0022);
  TempDir dir;
  const std::string data = dir / "Nevo";
  putFile(data + "/nevo.log", std::string(kLogRotateBytes + 1, 'x'));
  fs::permissions(data, fs::perms(0755));
  fs::permissions(data + "/nevo.log", fs::perms(0644));

  Paths paths;
  paths.dataHome = dir.path();
  EXPECT_EQ(paths.dataDir(), data);
  EXPECT_EQ(modeOf(data), 0700u);
  openLog(data);
  closeLog();
  // The long log moved aside keeps the narrowed mode; the new one starts narrow.
  EXPECT_EQ(getFile(data + "/nevo.log.vanha").size(),
            static_cast<std::size_t>(kLogRotateBytes + 1));
  EXPECT_EQ(modeOf(data + "/nevo.log.vanha"), 0600u);
  EXPECT_EQ(modeOf(data + "/nevo.log"), 0600u);
}

TEST(PrivateFolder, FilesWrittenThereAreTheOwnersAlone) {
  Umask umask(0022);
  TempDir dir;
  App app;
  app.paths.dataHome = dir.path();
  const struct {
    const char* name;
    std::function<void()> write;
  } cases[] = {
      {"paivitys.json",
       [&] {
         writeState(app.paths, PendingState{"1.3.1", 1, ""});
       }},
      {"nevo.ico", [&] { setIcon(app); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.write();
    EXPECT_EQ(modeOf(dir / (std::string("Nevo/") + c.name)), 0600u);
  }
}

#endif

}  // namespace
}  // namespace nevo
