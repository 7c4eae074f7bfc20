// The page-to-host call protocol and the eight host functions, on a fake window.
#include "core/bindings.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <regex>

#include "core/build_config.h"
#include "core/log.h"
#include "tests/support/fake_platform.h"

namespace nevo {
namespace {

// One call's outcome as read back from the script that settled it. The id stays -1 when no such
// script came; real ids start at 1, so the two cannot be confused.
struct Settled {
  long long id = -1;
  bool ok = false;
  nlohmann::json value;
};

// Joins a real App and Bridge to a fake window and platform. App holds plain pointers to both, so
// they are declared above it and outlive it.
class BindingsTest : public ::testing::Test {
 protected:
  // The app's fields are filled in before the functions are bound to it. The log is opened in the
  // data folder, which the tests read as "Nevo" under dir.
  void SetUp() override {
    app.platform = &platform;
    app.paths.dataHome = dir.path();
    app.w = &window;
    openLog(app.paths.dataDir());
    bindHostFunctions(app, bridge);
  }
  // Runs before the fixture's members are destroyed, so the log is closed while dir still exists.
  void TearDown() override { closeLog(); }

  // Posts one call as the page's script would and returns how it was settled.
  Settled call(const std::string& name, const nlohmann::json& args) {
    // Scripts evaluated before this call are left out, so an earlier answer cannot pass for this
    // one.
    const std::size_t before = window.evaluated.size();
    window.call(nlohmann::json{{"id", ++seq}, {"name", name}, {"args", args}}.dump());
    Settled s;
    for (std::size_t i = before; i < window.evaluated.size(); ++i) {
      // "window.__nevoHostSettle(3, true, null)" gives "3", "true" and "null". The last group is
      // greedy and ends at the final bracket, so brackets inside the value do no harm. The dot
      // does not match a raw line break, but JSON writes one as an escape. Other scripts, such as
      // nevoDialogDone, are passed over.
      static const std::regex settle(R"(^window\.__nevoHostSettle\((\d+), (true|false), (.*)\)$)");
      std::smatch m;
      if (!std::regex_match(window.evaluated[i], m, settle)) continue;
      s.id = std::stoll(m[1]);
      s.ok = m[2] == "true";
      s.value = nlohmann::json::parse(m[3].str());
    }
    // With no matching script the id is still -1 and the check fails here, naming the function;
    // the caller still gets the empty result.
    EXPECT_EQ(s.id, seq) << name << " was not settled";
    return s;
  }

  TempDir dir;
  FakePlatform platform;
  FakeWindow window;
  App app;
  // Takes the window by reference, so window must be declared above it: members are initialised in
  // order of declaration.
  Bridge bridge{window};
  long long seq = 0;
};

// Binding in SetUp must add exactly one start script. The names are sought as one piece of text,
// so their order is fixed too, not just their presence.
TEST_F(BindingsTest, EightFunctionsAreDefinedBeforeThePageRuns) {
  ASSERT_EQ(window.startScripts.size(), 1u);
  const std::string& js = window.startScripts[0];
  EXPECT_NE(js.find("[\"nevoDialog\",\"nevoAutosave\",\"nevoLoadAutosave\",\"nevoStartupFile\","
                    "\"nevoQuit\",\"nevoUpdateStatus\",\"nevoReady\",\"nevoRestart\"]"),
            std::string::npos)
      << js;
  EXPECT_NE(js.find(window.postFunction()), std::string::npos);
  EXPECT_TRUE(window.handler != nullptr);
}

// Argument numbers in the messages count from 1: null in the third place gives "argumentti 3". A
// number does not pass for a boolean, nor 1.5 for an integer.
TEST_F(BindingsTest, WrongArgumentCountOrTypeRejectsInFinnish) {
  const struct {
    const char* name;
    nlohmann::json args;
    const char* message;
  } cases[] = {
      {"nevoDialog", {1, "map", "", ""}, "väärä määrä argumentteja"},
      {"nevoDialog", {1, "map", "", "", false, 6}, "väärä määrä argumentteja"},
      {"nevoQuit", {1}, "väärä määrä argumentteja"},
      {"nevoAutosave", nlohmann::json::array(), "väärä määrä argumentteja"},
      {"nevoDialog", {"1", "map", "", "", false}, "argumentti 1 ei ole kokonaisluku"},
      {"nevoDialog", {1.5, "map", "", "", false}, "argumentti 1 ei ole kokonaisluku"},
      {"nevoDialog", {1, "map", nullptr, "", false}, "argumentti 3 ei ole teksti"},
      {"nevoDialog", {1, "map", "", "", "kyllä"}, "argumentti 5 ei ole totuusarvo"},
      {"nevoDialog", {1, "map", "", "", 1}, "argumentti 5 ei ole totuusarvo"},
      {"nevoAutosave", {12}, "argumentti 1 ei ole teksti"},
      {"nevoAutosave", {nlohmann::json::array({"a"})}, "argumentti 1 ei ole teksti"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args.dump());
    Settled s = call(c.name, c.args);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.value, c.message);
  }
  // A rejected call must have done nothing: no dialog opened, no quit from nevoQuit with an extra
  // argument, no autosave written.
  EXPECT_TRUE(window.dialogs.empty());
  EXPECT_FALSE(window.terminated);
  EXPECT_FALSE(exists(dir / "Nevo/autosave.nevo"));
}

// An unknown name, text that is not JSON, JSON that is not an object, and a call without an id get
// no answer at all, not even a rejection. They are posted directly because call() would demand
// one.
TEST_F(BindingsTest, UnknownOrBrokenMessagesAreIgnored) {
  for (const char* message : {"{\"id\":1,\"name\":\"nevoEiOle\",\"args\":[]}", "ei json", "[]",
                              "{\"name\":\"nevoQuit\",\"args\":[]}"}) {
    SCOPED_TRACE(message);
    window.call(message);
  }
  EXPECT_TRUE(window.evaluated.empty());
  EXPECT_FALSE(window.terminated);
}

// The startup path is set after binding, so it must be read when the call comes. The first call
// uses it up and the second gets null, which is still a success. The name keeps its upper-case
// extension.
TEST_F(BindingsTest, StartupFileIsHandedOverOnce) {
  app.startup = "/kisat/Kevät.NEVO";
  Settled first = call("nevoStartupFile", nlohmann::json::array());
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(first.value, (nlohmann::json{{"name", "Kevät.NEVO"}, {"path", "/kisat/Kevät.NEVO"}}));
  Settled second = call("nevoStartupFile", nlohmann::json::array());
  EXPECT_TRUE(second.ok);
  EXPECT_TRUE(second.value.is_null());
}

// A missing autosave reads as an empty text, not as an error, and saving an empty text removes the
// file.
TEST_F(BindingsTest, AutosaveWritesReadsAndDeletes) {
  const std::string file = dir / "Nevo/autosave.nevo";
  EXPECT_EQ(call("nevoLoadAutosave", nlohmann::json::array()).value, "");
  // Line breaks, quotes, a non-ASCII letter and markup characters must all come through the call,
  // the file and the answer unchanged.
  const std::string text = "{\n \"format\": 1,\n \"nimi\": \"Kevät <&>\"\n}";
#ifdef _WIN32
  // The file takes the access rules of the data folder, its owner's alone.
  Settled saved = call("nevoAutosave", {text});
#else
  // Under this umask a file created with the usual 0666 would become 0644. The owner-only check
  // below then proves that the code narrows the mode itself, whatever umask the tests were started
  // with.
  const mode_t umask = ::umask(0022);
  Settled saved = call("nevoAutosave", {text});
  ::umask(umask);
#endif
  EXPECT_TRUE(saved.ok);
  EXPECT_TRUE(saved.value.is_null());
  EXPECT_EQ(getFile(file), text);
#ifndef _WIN32
  // Unsaved work is for its owner's eyes only.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
  EXPECT_FALSE(exists(file + ".tmp"));
  EXPECT_EQ(call("nevoLoadAutosave", nlohmann::json::array()).value, text);
  for (int round = 0; round < 2; ++round) {  // the second time there is nothing to delete
    Settled cleared = call("nevoAutosave", {""});
    EXPECT_TRUE(cleared.ok);
    EXPECT_FALSE(exists(file));
  }
  EXPECT_EQ(call("nevoLoadAutosave", nlohmann::json::array()).value, "");
}

// The rejection's value is the error text itself and must name the file; what stood in the way is
// left untouched.
TEST_F(BindingsTest, AutosaveFailureRejectsWithTheErrorText) {
  putFile(dir / "Nevo/autosave.nevo/vanha", "vanha");  // a folder: no file can replace it
  Settled s = call("nevoAutosave", {"uusi"});
  EXPECT_FALSE(s.ok);
  EXPECT_NE(s.value.get<std::string>().find("autosave.nevo"), std::string::npos) << s.value;
  EXPECT_EQ(getFile(dir / "Nevo/autosave.nevo/vanha"), "vanha");
}

TEST_F(BindingsTest, QuitStatusReadyAndDialog) {
  Settled status = call("nevoUpdateStatus", nlohmann::json::array());
  EXPECT_EQ(status.value, (nlohmann::json{{"current", kVersion}, {"ready", ""}}));
  EXPECT_TRUE(call("nevoReady", nlohmann::json::array()).value.is_null());

  // The call itself settles with null; the chosen file comes in a separate script that carries the
  // page's own number, here 9, not the call's id.
  window.nextDialog = DialogOutcome{Status(), "/kisat/uusi.nevo"};
  Settled dialog = call("nevoDialog", {9, "project", "uusi", "/kisat", true});
  EXPECT_TRUE(dialog.ok);
  EXPECT_TRUE(dialog.value.is_null());
  EXPECT_EQ(window.evaluated.back(),
            "window.nevoDialogDone(9, {\"name\":\"uusi.nevo\",\"path\":\"/kisat/uusi.nevo\"})");

  EXPECT_FALSE(window.terminated);
  call("nevoQuit", nlohmann::json::array());
  EXPECT_TRUE(window.terminated);
}

// A failed start still settles as a success: the window stays open and the reason goes to the log.
// The instance has been released even then.
TEST_F(BindingsTest, RestartStartsTheInstalledCopyOrLogsWhy) {
  platform.startError = Status::Error("ei käynnisty");
  Settled failed = call("nevoRestart", nlohmann::json::array());
  EXPECT_TRUE(failed.ok);
  EXPECT_FALSE(window.terminated);
  EXPECT_TRUE(platform.released);
  closeLog();
  EXPECT_NE(getFile(dir / "Nevo/nevo.log").find(" uudelleenkäynnistys: ei käynnisty\n"),
            std::string::npos);

  platform.startError = Status();
  call("nevoRestart", nlohmann::json::array());
  // The fake records the failed start as well, so the successful one is the second entry.
  ASSERT_EQ(platform.started.size(), 2u);
  EXPECT_EQ(platform.started[1].first, app.paths.installedExe());
  EXPECT_TRUE(platform.started[1].second.empty());
  EXPECT_TRUE(window.terminated);
}

}  // namespace
}  // namespace nevo
