// Installation into a temporary home, re-installation, removal.
#include "core/install.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/path.h"
#include "tests/support/install_fake.h"

namespace nevo {
namespace {

namespace fs = std::filesystem;

// stat follows links, and the owner's execute bit decides. A missing file counts as not
// executable.
bool executable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR);
}

// Removal goes on in another process, so this looks again every 100 ms until one look finds none
// of the paths. False means that some were still there when the time ran out.
bool waitUntilGone(const std::vector<std::string>& paths, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    bool any = false;
    for (const std::string& p : paths) any = any || exists(p);
    if (!any) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Gives each test a home of its own under a temporary folder. The program to install is a short
// text file, so a test can tell copies apart by their text and put a newer one in place by
// rewriting platform.exe.
class Install : public ::testing::Test {
 protected:
  Install() {
    // A user name with a single quote in it, and a space for good measure.
    home = dir / "O'Brien Kotikansio";
    paths = userFolders(platform, home);
    platform.desktop = home + "/Työpöytä";
    fs::create_directories(platform.desktop);
    platform.exe = dir / "Lataukset/Nevo";
    putFile(platform.exe, "ohjelma 1");
  }
  std::string menuEntry() const { return paths.dataHome + "/applications/nevo.desktop"; }
  // Built from platform.desktop at each call, so it follows a test that sets another desktop
  // folder.
  std::string desktopEntryFile() const { return platform.desktop + "/nevo.desktop"; }
  std::string mimeapps() const { return paths.configHome + "/mimeapps.list"; }
  std::string mimePackage() const { return paths.dataHome + "/mime/packages/nevo.xml"; }
  std::string link() const { return home + "/.local/bin/nevo"; }

  TempDir dir;
  std::string home;
  InstallTestPlatform platform;
  Paths paths;
};

TEST_F(Install, PutsTheProgramEntriesAssociationAndLinkInTheUsersFolders) {
  Result<std::string> installed = install(platform, paths, "1.3.0");
  ASSERT_TRUE(installed.ok()) << installed.status().message();
  const std::string exe = paths.installedExe();
  EXPECT_EQ(installed.value(), exe);
  EXPECT_EQ(exe, home + "/.local/share/Programs/Nevo/Nevo");
  EXPECT_EQ(getFile(exe), "ohjelma 1");
  EXPECT_TRUE(executable(exe));
  // A copy arrives as .uusi and a replaced program is kept as .vanha. A first installation has
  // nothing to replace and must leave neither name behind.
  EXPECT_FALSE(exists(exe + ".uusi"));
  EXPECT_FALSE(exists(exe + ".vanha"));

  const std::string entry = getFile(menuEntry());
  EXPECT_EQ(entry, desktopEntry(paths, "1.3.0"));
  EXPECT_EQ(getFile(desktopEntryFile()), entry);
  EXPECT_TRUE(executable(desktopEntryFile()));
  // The newline in each text pins the end of the line. Exec occurs twice: with %f for opening a
  // file, and with /poista in the action that removes the program.
  for (const std::string& line : std::vector<std::string>{
           "Name=Nevo\n", "Comment=Nevo-ratasuunnittelu\n", "Exec=\"" + exe + "\" %f\n",
           "Path=" + paths.installDir() + "\n", "Icon=" + paths.dataDir() + "/nevo.png\n",
           "MimeType=application/x-nevo-project;\n", "X-Nevo-Version=1.3.0\n",
           "[Desktop Action poista]\n", "Exec=\"" + exe + "\" /poista\n"}) {
    EXPECT_NE(entry.find(line), std::string::npos) << line << " in\n" << entry;
  }
  // The eight bytes are the PNG signature; the picture itself is not looked at here.
  EXPECT_EQ(getFile(paths.dataDir() + "/nevo.png").substr(0, 8), "\x89PNG\r\n\x1a\n");

  const std::string mime = getFile(mimePackage());
  EXPECT_NE(mime.find("<glob pattern=\"*.nevo\"/>"), std::string::npos);
  EXPECT_NE(mime.find("<comment>Nevo-projekti</comment>"), std::string::npos);
  EXPECT_EQ(getFile(mimeapps()),
            "[Default Applications]\napplication/x-nevo-project=nevo.desktop\n");
  // read_symlink returns the text stored in the link, so this shows that it names the installed
  // program by its absolute path.
  EXPECT_EQ(fs::read_symlink(link()).string(), exe);

  // The caches are refreshed; the helpers' failures do not matter.
  const std::vector<std::string> programs = {"update-mime-database", paths.dataHome + "/mime",
                                             "update-desktop-database",
                                             paths.dataHome + "/applications"};
  // One flat list in the order of the calls: each program's name, then its argument.
  EXPECT_EQ(platform.programs, programs);
}

// The freedesktop tools read what install wrote as intended.
TEST_F(Install, TheSystemsToolsAcceptTheEntryAndTheAssociation) {
  // The test needs all three tools, so the first one the shell cannot find skips it.
  for (const char* tool :
       {"desktop-file-validate", "update-mime-database", "update-desktop-database"}) {
    if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0) {
      GTEST_SKIP() << tool << " is not installed";
    }
  }
  // The checks below read globs2 and mimeinfo.cache, which the two update tools write, so here the
  // programs have to run for real.
  platform.realPrograms = true;
  ASSERT_TRUE(install(platform, paths, "1.3.0").ok());
  // The qualified name calls the base class's own runProgram, past any override in the test
  // platform.
  EXPECT_TRUE(platform.Platform::runProgram("desktop-file-validate", {menuEntry()}).ok());
  // A line in globs2 is weight:type:pattern. Starting the search at the colon accepts any weight.
  EXPECT_NE(getFile(paths.dataHome + "/mime/globs2").find(":application/x-nevo-project:*.nevo"),
            std::string::npos);
  EXPECT_NE(getFile(paths.dataHome + "/applications/mimeinfo.cache")
                .find("application/x-nevo-project=nevo.desktop;"),
            std::string::npos);
}

// The path goes inside double quotes, with a backslash before a double quote, dollar sign,
// backquote or backslash, and a percent sign doubled so that it is not read as a field code. A
// single quote and a space stay as they are.
TEST_F(Install, ExecArgumentsAreQuotedForTheDesktopEntry) {
  const std::pair<const char*, const char*> cases[] = {
      {"/home/o'brien/Nevo", "\"/home/o'brien/Nevo\""},
      {"/a b/Nevo", "\"/a b/Nevo\""},
      {"/a\"b/$HOME/`x`", "\"/a\\\"b/\\$HOME/\\`x\\`\""},
      {"/a\\b", "\"/a\\\\b\""},
      {"/100%/Nevo", "\"/100%%/Nevo\""},
  };
  for (const auto& [raw, quoted] : cases) EXPECT_EQ(execArgument(raw), quoted) << raw;
  // The entry then escapes the backslashes once more, as its values require.
  paths.dataHome = "/x\\y";
  // One backslash in the folder name becomes two in execArgument and four in the entry; the eight
  // in this literal are those four. The %f outside the quotes keeps its single percent sign, as it
  // is meant as a field code.
  EXPECT_NE(desktopEntry(paths, "1.3.0").find("Exec=\"/x\\\\\\\\y/Programs/Nevo/Nevo\" %f\n"),
            std::string::npos);
}

TEST_F(Install, ReinstallingOverARunningCopyKeepsItAsVanha) {
  // A real program runs from the installed path while a new copy arrives.
  fs::create_directories(paths.installDir());
  // Linux refuses to write into a program file while it runs, so this installation succeeds only
  // if the old file is moved aside instead of being overwritten.
  fs::copy_file("/bin/sleep", paths.installedExe());
  const pid_t running = fork();
  if (running == 0) {
    execl(paths.installedExe().c_str(), "Nevo", "30", static_cast<char*>(nullptr));
    // If the program cannot be started, the child must end here, or it would go on running the
    // tests as a second copy of the parent.
    _exit(127);
  }
  ASSERT_GT(running, 0);
  // Gives the child time to get from fork into the new program, so that the file is in use when
  // install reaches it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  putFile(platform.exe, "ohjelma 2");

  Result<std::string> installed = install(platform, paths, "1.4.0");
  ASSERT_TRUE(installed.ok()) << installed.status().message();
  EXPECT_EQ(getFile(paths.installedExe()), "ohjelma 2");
  // The moved file still has the old program's bytes, which shows that it was renamed or linked
  // and not written over.
  EXPECT_EQ(getFile(paths.installedExe() + ".vanha"), getFile("/bin/sleep"));
  // Signal 0 is not delivered; kill only reports whether the process exists.
  EXPECT_EQ(kill(running, 0), 0) << "the running copy was disturbed";
  EXPECT_NE(getFile(menuEntry()).find("X-Nevo-Version=1.4.0\n"), std::string::npos);
  kill(running, SIGKILL);
  waitpid(running, nullptr, 0);

  // Once more: the older .vanha gives way.
  putFile(platform.exe, "ohjelma 3");
  ASSERT_TRUE(install(platform, paths, "1.5.0").ok());
  // One older copy is kept: .vanha now holds the second program, and the copy of sleep is gone.
  EXPECT_EQ(getFile(paths.installedExe() + ".vanha"), "ohjelma 2");
  EXPECT_EQ(getFile(paths.installedExe()), "ohjelma 3");
}

// Each case breaks one step of copySelf, and the start of the expected message tells which:
// opening the source, opening the side file, reading, closing, or linking the old copy to .vanha.
// In all of them the program at target has to stay as it was.
TEST_F(Install, CopySelfStopsAtTheFirstFailingStep) {
  const std::string target = dir / "kohde/Nevo";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;
    // Whether something is at target.uusi afterwards. In two cases arrange puts it there itself,
    // as a folder or as a link.
    bool freshLeft;
  };
  const std::string source = platform.exe;
  // The lambdas run later, at c.arrange(), while the error texts are built here. Writes to
  // /dev/full fail for lack of space; the expected message names close, so the few bytes of this
  // short program are not written out until then.
  const Case cases[] = {
      {"source missing", [&] { platform.exe = dir / "ei-ole"; },
       "open " + dir / "ei-ole" + ": tiedostoa tai kansiota ei ole", false},
      {"side file cannot be made", [&] { fs::create_directories(target + ".uusi"); },
       "open " + target + ".uusi: nimellä on kansio", true},
      {"source unreadable", [&] { platform.exe = dir.path(); },
       "read " + dir.path() + ": nimellä on kansio", true},
      {"close fails", [&] { fs::create_symlink("/dev/full", target + ".uusi"); },
       "close " + target + ".uusi: levy on täynnä", true},
      {"old copy cannot move aside",
       [&] {
         // The file inside keeps the folder from being deleted by a plain remove, so the name
         // .vanha stays taken and the link fails.
         fs::create_directories(target + ".vanha");
         putFile(target + ".vanha/x", "");
       },
       "käynnissä olevaa ohjelmaa ei voitu korvata: link " + target + " " + target +
           ".vanha: File exists",
       true},
  };
  for (const Case& c : cases) {
    // Each case starts from the same state: the target folder is made anew and platform.exe is put
    // back, as earlier cases may have changed both. arrange must come after this.
    fs::remove_all(dir / "kohde");
    putFile(target, "vanha ohjelma");
    platform.exe = source;
    c.arrange();
    Status s = copySelf(platform, target);
    EXPECT_EQ(s.ok() ? "ok" : s.message(), c.error) << c.name;
    EXPECT_EQ(getFile(target), "vanha ohjelma") << c.name;
    EXPECT_EQ(exists(target + ".uusi"), c.freshLeft) << c.name;
  }
}

TEST_F(Install, FailsWhenTheInstallDirectoryCannotBeMade) {
  // A plain file stands where the parent folder should be, so the installation folder cannot be
  // created.
  putFile(paths.dataHome + "/Programs", "a file in the way");
  Result<std::string> installed = install(platform, paths, "1.3.0");
  ASSERT_FALSE(installed.ok());
  // rfind with position 0 tests for a beginning; the system's own wording after the colon is left
  // open.
  EXPECT_EQ(installed.status().message().rfind("mkdir " + paths.installDir() + ": ", 0), 0u)
      << installed.status().message();
  EXPECT_FALSE(exists(menuEntry()));

  // With the obstacle gone the folder can be made, and the failure now comes from copying the
  // program. Its message is passed on unchanged, and again no menu entry appears, so entries are
  // written after the copy has succeeded.
  fs::remove(paths.dataHome + "/Programs");
  platform.exe = dir / "ei-ole";
  installed = install(platform, paths, "1.3.0");
  EXPECT_EQ(installed.status().message(),
            "open " + dir / "ei-ole" + ": tiedostoa tai kansiota ei ole");
  EXPECT_FALSE(exists(menuEntry()));
}

TEST_F(Install, WithoutADesktopFolderOnlyTheMenuEntryIsMadeAndRemoved) {
  platform.desktop = "";
  ASSERT_TRUE(install(platform, paths, "1.3.0").ok());
  EXPECT_EQ(shortcuts(platform, paths), std::vector<std::string>{menuEntry()});
  EXPECT_TRUE(exists(menuEntry()));
  EXPECT_FALSE(exists(desktopEntryFile()));
  // No answer is set here and the removal still goes through: the test platform says yes unless
  // told otherwise.
  uninstall(platform, paths);
  EXPECT_FALSE(exists(menuEntry()));
}

TEST_F(Install, SetDisplayVersionRewritesTheEntriesTheUserKeeps) {
  ASSERT_TRUE(install(platform, paths, "1.3.0").ok());
  // The user has deleted the desktop entry. A new version is written into entries that still exist
  // and must not bring this one back.
  fs::remove(desktopEntryFile());
  setDisplayVersion(platform, paths, "1.4.0");
  EXPECT_EQ(getFile(menuEntry()), desktopEntry(paths, "1.4.0"));
  EXPECT_FALSE(exists(desktopEntryFile()));
}

TEST_F(Install, RemovalAsksFirstAndNoChangesNothing) {
  // Another program's association is there first, so that both installation and removal have
  // something to preserve.
  putFile(mimeapps(), "[Default Applications]\ntext/plain=gedit.desktop\n");
  ASSERT_TRUE(install(platform, paths, "1.3.0").ok());
  putFile(paths.dataDir() + "/autosave.nevo", "{}");
  // What a no must leave in place, including an autosave in the data folder that install did not
  // make.
  const std::vector<std::string> made = {
      paths.installedExe(), menuEntry(), desktopEntryFile(),
      mimePackage(),        link(),      paths.dataDir() + "/autosave.nevo"};
  const std::string defaults = getFile(mimeapps());

  platform.answer = false;
  uninstall(platform, paths);
  EXPECT_EQ(
      platform.questions,
      std::vector<std::string>{"Poistetaanko Nevo? Tallennetut projektit ja kartat säilyvät."});
  for (const std::string& p : made) EXPECT_TRUE(exists(p)) << p;
  EXPECT_EQ(getFile(mimeapps()), defaults);
  // An empty list shows that no later removal of the folders was ordered either.
  EXPECT_TRUE(platform.removals.empty());

  platform.answer = true;
  uninstall(platform, paths);
  // The entries, the file type and the link go at once, within uninstall. The program and the
  // autosave are not in this list, because their folders are handed to removeLater, which the test
  // platform records.
  for (const std::string& p :
       std::vector<std::string>{menuEntry(), desktopEntryFile(), mimePackage(), link()}) {
    EXPECT_FALSE(exists(p)) << p;
  }
  EXPECT_EQ(getFile(mimeapps()), "[Default Applications]\ntext/plain=gedit.desktop\n");
  // The folders themselves go in a process that outlives this one.
  ASSERT_EQ(platform.removals.size(), 1u);
  EXPECT_EQ(platform.removals[0], (std::vector<std::string>{paths.installDir(), paths.dataDir()}));
}

// The link is swapped after installation, so removal has to judge by where it points now, not by
// having made it once.
TEST_F(Install, RemovalLeavesALinkThatIsNotOurs) {
  ASSERT_TRUE(install(platform, paths, "1.3.0").ok());
  fs::remove(link());
  fs::create_symlink("/usr/bin/true", link());
  uninstall(platform, paths);
  EXPECT_TRUE(exists(link()));
}

// Something of the user's own named ~/.local/bin/nevo survives both
// installation and removal.
TEST_F(Install, ALinkThatIsNotOursIsNeitherReplacedNorRemoved) {
  struct Case {
    const char* name;
    std::function<void()> make;
    std::function<bool()> unchanged;
  };
  // The links are checked with read_symlink because a check that follows a dangling link finds
  // nothing and would take the name for free.
  const Case cases[] = {
      {"a link to another program", [&] { fs::create_symlink("/usr/bin/true", link()); },
       [&] { return fs::read_symlink(link()).string() == "/usr/bin/true"; }},
      {"a dangling link", [&] { fs::create_symlink(home + "/puuttuu", link()); },
       [&] { return fs::read_symlink(link()).string() == home + "/puuttuu"; }},
      {"a script", [&] { putFile(link(), "#!/bin/sh\nexec muu\n"); },
       [&] { return !fs::is_symlink(link()) && getFile(link()) == "#!/bin/sh\nexec muu\n"; }},
  };
  for (const Case& c : cases) {
    fs::create_directories(home + "/.local/bin");
    std::error_code ec;
    // What the case before left is still there, since surviving is the point of the test. remove
    // deletes the link itself, not the program it points to.
    fs::remove(link(), ec);
    c.make();
    ASSERT_TRUE(install(platform, paths, "1.3.0").ok()) << c.name;
    EXPECT_TRUE(c.unchanged()) << c.name << " was replaced";
    // The same check runs after installation and again after removal, so the message tells which
    // of the two touched the file.
    uninstall(platform, paths);
    EXPECT_TRUE(c.unchanged()) << c.name << " was removed";
  }
}

// The XDG rules ignore a relative folder variable: such a variable must not
// put the installation, or the removal, in the folder the program started in.
TEST_F(Install, RelativeFolderVariablesAreIgnored) {
  const std::string dataHome = home + "/.local/share", configHome = home + "/.config";
  // The last value starts with a tilde, which the shell would expand but which is an ordinary
  // relative path here.
  for (const char* value : {".", "Nevo", "./data", "~/data"}) {
    platform.vars["XDG_DATA_HOME"] = value;
    platform.vars["XDG_CONFIG_HOME"] = value;
    platform.vars["XDG_RUNTIME_DIR"] = value;
    const Paths p = pathsFor(platform);
    EXPECT_EQ(p.dataHome, dataHome) << value;
    EXPECT_EQ(p.configHome, configHome) << value;
    // The data and configuration folders fall back to places under the home folder; the runtime
    // folder has no such fallback and stays empty.
    EXPECT_EQ(p.runtimeDir, "") << value;
    // Emptied in each round, so the size of 1 below counts this round's removal alone.
    platform.removals.clear();
    uninstall(platform, p);
    ASSERT_EQ(platform.removals.size(), 1u);
    EXPECT_EQ(platform.removals[0],
              (std::vector<std::string>{dataHome + "/Programs/Nevo", dataHome + "/Nevo"}))
        << value;
  }
  // An absolute value is taken as it stands, so the variable is not simply ignored.
  platform.vars["XDG_RUNTIME_DIR"] = "/run/user/1000";
  EXPECT_EQ(pathsFor(platform).runtimeDir, "/run/user/1000");
}

TEST(DefaultApplication, MimeappsListKeepsEverythingElse) {
  struct Case {
    const char* before;
    bool set;
    const char* after;
  };
  // A missing section is added at the end after a blank line. An existing entry is replaced and
  // moved to the top of its section, while the same key under Added Associations is left alone.
  // Removal accepts spaces around the equals sign and supplies a missing last newline, but it
  // takes out our own entry only: muu.desktop stays.
  const Case cases[] = {
      {"", true, "[Default Applications]\napplication/x-nevo-project=nevo.desktop\n"},
      {"[Added Associations]\nimage/png=gimp.desktop;\n", true,
       "[Added Associations]\nimage/png=gimp.desktop;\n\n[Default Applications]\n"
       "application/x-nevo-project=nevo.desktop\n"},
      {"[Default Applications]\ntext/plain=gedit.desktop\napplication/x-nevo-project=muu.desktop\n"
       "[Added Associations]\napplication/x-nevo-project=muu.desktop;\n",
       true,
       "[Default Applications]\napplication/x-nevo-project=nevo.desktop\ntext/plain=gedit.desktop\n"
       "[Added Associations]\napplication/x-nevo-project=muu.desktop;\n"},
      {"[Default Applications]\napplication/x-nevo-project = "
       "nevo.desktop\ntext/plain=gedit.desktop",
       false, "[Default Applications]\ntext/plain=gedit.desktop\n"},
      {"[Default Applications]\napplication/x-nevo-project=muu.desktop\n", false,
       "[Default Applications]\napplication/x-nevo-project=muu.desktop\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(withDefaultApplication(c.before, c.set), c.after) << c.before;
}

// The system's side of removal, for real.
TEST(InstallLinux, DelayedRemovalTakesPathsAsTheyAre) {
  TempDir dir;
  InstallTestPlatform platform;
  const std::string a = dir / "O'Brien/Programs/Nevo";
  // A name full of characters that mean something to a shell. Were it run as a command instead of
  // taken as a path, a file called pwned would appear in the working folder or in dir; both are
  // checked below.
  const std::string b = dir / "a \"b\" $(touch pwned) ; c/Nevo";
  putFile(a + "/Nevo", "x");
  putFile(b + "/nevo.log", "x");
  // A neighbour outside the two given paths, which has to survive their removal.
  putFile(dir / "O'Brien/jää", "x");
  // Calls the base class's removeLater, which really deletes, where the other tests look at the
  // list kept by the test platform.
  ASSERT_TRUE(platform.Platform::removeLater({a, b}).ok());
  EXPECT_TRUE(exists(a)) << "removed before the program had time to end";
  EXPECT_TRUE(waitUntilGone({a, b}, 10));
  EXPECT_TRUE(exists(dir / "O'Brien/jää"));
  EXPECT_FALSE(exists("pwned"));
  EXPECT_FALSE(exists(dir / "pwned"));
}

TEST(InstallLinux, DesktopFolderComesFromTheUsersDirectorySettings) {
  TempDir dir;
  InstallTestPlatform platform;
  platform.home = dir.path();
  // The folder lookup reads these from the process environment, which later tests share, so both
  // are put back at the end.
  const char* keep[] = {"HOME", "XDG_CONFIG_HOME"};
  std::string saved[2];
  for (int i = 0; i < 2; ++i) saved[i] = std::getenv(keep[i]) ? std::getenv(keep[i]) : "";
  setenv("HOME", dir.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir / ".config").c_str(), 1);

  putFile(dir / ".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Työpöytä\"\n");
  fs::create_directories(dir / "Työpöytä");
  EXPECT_EQ(platform.Platform::desktopDir(), dir / "Työpöytä");
  // A desktop set to the home folder means none; ~/Desktop is used when it exists.
  putFile(dir / ".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/\"\n");
  // The same settings give a different result once ~/Desktop exists, as the next check shows.
  EXPECT_EQ(platform.Platform::desktopDir(), "");
  fs::create_directories(dir / "Desktop");
  EXPECT_EQ(platform.Platform::desktopDir(), dir / "Desktop");

  for (int i = 0; i < 2; ++i) {
    // A variable that was not set before is removed again and not left as an empty one.
    if (saved[i].empty())
      unsetenv(keep[i]);
    else
      setenv(keep[i], saved[i].c_str(), 1);
  }
}

// The question as a real dialog; the test plays the user who answers it.
TEST(InstallLinux, RemovalQuestionIsAYesNoDialogCalledNevo) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  // answer goes into the timer callback; the other fields bring back what it saw on the dialog.
  struct Seen {
    std::string title, text;
    GtkMessageType type = GTK_MESSAGE_OTHER;
    bool yesAndNo = false;
    gint answer = GTK_RESPONSE_NONE;
  };
  // Closing the window without choosing gives GTK_RESPONSE_DELETE_EVENT and must count as a no.
  for (const gint answer : {GTK_RESPONSE_YES, GTK_RESPONSE_NO, GTK_RESPONSE_DELETE_EVENT}) {
    Seen seen;
    seen.answer = answer;
    // askYesNo does not return until the dialog is answered, so the timer is set up first and
    // fires from the loop that runs meanwhile. It tries every 50 ms, returning TRUE to be called
    // again and FALSE once it has answered.
    g_timeout_add(
        50,
        +[](gpointer data) -> gboolean {
          auto* seen = static_cast<Seen*>(data);
          GList* windows = gtk_window_list_toplevels();
          GtkWidget* dialog = nullptr;
          for (GList* w = windows; w; w = w->next) {
            if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
              dialog = GTK_WIDGET(w->data);
            }
          }
          // The list is the caller's to free, but the windows in it are not.
          g_list_free(windows);
          if (!dialog) return TRUE;  // not shown yet
          const gchar* title = gtk_window_get_title(GTK_WINDOW(dialog));
          seen->title = title ? title : "";
          gchar* text = nullptr;
          // The text arrives as a copy that must be freed, while the type is written straight into
          // seen.
          g_object_get(dialog, "text", &text, "message-type", &seen->type, nullptr);
          seen->text = text ? text : "";
          g_free(text);
          seen->yesAndNo =
              gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES) &&
              gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
          // This ends the wait inside askYesNo. Everything to be checked is read before it, as the
          // dialog may be gone afterwards.
          gtk_dialog_response(GTK_DIALOG(dialog), seen->answer);
          return FALSE;
        },
        &seen);
    InstallTestPlatform platform;
    EXPECT_EQ(platform.Platform::askYesNo(kRemovalQuestion), answer == GTK_RESPONSE_YES);
    EXPECT_EQ(seen.title, "Nevo");
    EXPECT_EQ(seen.text, "Poistetaanko Nevo? Tallennetut projektit ja kartat säilyvät.");
    EXPECT_EQ(seen.type, GTK_MESSAGE_QUESTION);
    EXPECT_TRUE(seen.yesAndNo);
  }
}

// The real program's removal, answered on a terminal (no display).
class RemovalCommand : public Install {
 protected:
  // Runs "Nevo <argument>" on a pseudo-terminal, types answer, and returns the
  // exit code; what the program wrote goes to *shown.
  int runWithAnswer(const std::string& argument, const std::string& answer, std::string* shown) {
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test program.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
    const std::string slave = ptsname(master);
    const pid_t pid = fork();
    if (pid == 0) {
      // A new session has no controlling terminal, so on Linux the terminal opened next becomes
      // the child's own.
      setsid();
      const int fd = open(slave.c_str(), O_RDWR);
      dup2(fd, 0);
      dup2(fd, 1);
      dup2(fd, 2);
      // Points the program at the folders of this test, so the removal does not reach the home of
      // whoever runs it. XDG_CONFIG_DIRS names a folder that does not exist, which keeps
      // system-wide settings out.
      setenv("HOME", home.c_str(), 1);
      setenv("XDG_DATA_HOME", paths.dataHome.c_str(), 1);
      setenv("XDG_CONFIG_HOME", paths.configHome.c_str(), 1);
      setenv("XDG_CONFIG_DIRS", (dir / "ei-ole").c_str(), 1);
      // With neither display variable set the question has to come on the terminal.
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      execl(NEVO_BINARY, "Nevo", argument.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Answer once the question is on the screen.
    std::string out;
    char buf[512];
    bool answered = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Each pass takes in what the program wrote, answers if the prompt is complete, and then
    // checks whether the program has ended. Output is gathered in out because the prompt may
    // arrive in pieces.
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      ssize_t n = 0;
      if (poll(&p, 1, 100) > 0 && (n = read(master, buf, sizeof buf)) > 0) {
        out.append(buf, static_cast<std::size_t>(n));
      } else {
        // When the program closes its side, poll reports at once and read fails; the pause keeps
        // the loop from spinning until the child is reaped.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      // The answer is sent once, and not before the prompt is seen.
      if (!answered && out.find("[k/e]") != std::string::npos) {
        const ssize_t w = write(master, answer.data(), answer.size());
        answered = w == static_cast<ssize_t>(answer.size());
      }
      int status = 0;
      // WNOHANG returns at once while the program still runs. An end by a signal gives -1, the
      // same as a failure to start the terminal.
      if (waitpid(pid, &status, WNOHANG) == pid) {
        close(master);
        *shown = out;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
    // After ten seconds without an end the child is killed and reaped, so that it does not outlive
    // the test.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
    *shown = out;
    return -1;
  }
};

TEST_F(RemovalCommand, AsksOnTheTerminalAndRemovesEverything) {
  // What xdg-user-dir falls back to without settings of the user's own.
  platform.desktop = home + "/Desktop";
  fs::create_directories(platform.desktop);
  // The real program is installed here, not the short text file, as the same binary is then run to
  // remove it.
  platform.exe = NEVO_BINARY;
  ASSERT_TRUE(install(platform, paths, "1.3.0").ok());
  std::string shown;
  EXPECT_EQ(runWithAnswer("/poista", "e\n", &shown), 0);
  EXPECT_NE(shown.find("Poistetaanko Nevo? Tallennetut projektit ja kartat säilyvät."),
            std::string::npos)
      << shown;
  // Folders are deleted by a separate process after the program has ended, so an immediate look
  // would prove nothing. The wait gives a wrongly started removal time to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_TRUE(exists(paths.installedExe()));
  EXPECT_TRUE(exists(menuEntry()));

  // The argument is also accepted with two dashes and in capitals. Answering k removes, where e
  // above left everything in place, and both end with exit code 0.
  EXPECT_EQ(runWithAnswer("--POISTA", "k\n", &shown), 0);
  for (const std::string& p :
       std::vector<std::string>{menuEntry(), desktopEntryFile(), mimePackage(), link()}) {
    EXPECT_FALSE(exists(p)) << p;
  }
  EXPECT_TRUE(waitUntilGone({paths.installDir(), paths.dataHome + "/Nevo"}, 10));
  // Programs may hold other software, so removal takes the Nevo folder inside it and leaves the
  // parent.
  EXPECT_TRUE(exists(paths.dataHome + "/Programs"));
  EXPECT_TRUE(exists(home));
}

}  // namespace
}  // namespace nevo
