/*
 * Follows a file choice from the page's request to the script that answers it, and a PDF export
 * that depends on such a choice. The first tests call the helpers directly: kind to request, name
 * and extension clean-up, JSON made fit for a script. The later ones start a dialog or a print on
 * a fake window with a prepared outcome, drain the window and then read the last script it
 * evaluated. Dialogs and PDF export meet in the app's set of approved paths, which decides where a
 * PDF may be written. Failures are also looked for in the log, which is closed before it is read.
 */
#include "core/dialog.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "core/path.h"
#include "tests/support/fake_platform.h"

namespace nevo {
namespace {

// The direction matters as well as the kind: "xml" has one filter but is titled "Tuo radat" when
// opening and "Vie radat" when saving. Patterns are joined with semicolons, while the filter's
// visible name uses commas.
TEST(DialogRequest, EachKindHasItsFilterTitlesAndExtension) {
  const struct {
    const char* kind;
    bool save;
    const char* filter;
    const char* pattern;
    const char* title;
    const char* extension;
  } cases[] = {
      {"svg", true, "SVG-vektorikuva (*.svg)", "*.svg", "Vie vektorikuvana", "svg"},
      {"xml", false, "IOF XML (*.xml)", "*.xml", "Tuo radat", "xml"},
      {"xml", true, "IOF XML (*.xml)", "*.xml", "Vie radat", "xml"},
      {"csv", true, "CSV-taulukko (*.csv)", "*.csv", "Vie hajontataulukko", "csv"},
      {"gpx", true, "GPX-tiedosto (*.gpx)", "*.gpx", "Vie radat (GPX)", "gpx"},
      {"kml", true, "KML-tiedosto (*.kml)", "*.kml", "Vie radat (KML)", "kml"},
      {"map", false, "Kartta (*.ocd, *.omap, *.xmap, *.pdf, *.png, *.jpg, *.jpeg)",
       "*.ocd;*.omap;*.xmap;*.pdf;*.png;*.jpg;*.jpeg", "Avaa OCAD-kartta", "ocd"},
      {"project", false, "Nevo-projekti (*.nevo)", "*.nevo", "Nevo-projekti", "nevo"},
      {"project", true, "Nevo-projekti (*.nevo)", "*.nevo", "Nevo-projekti", "nevo"},
      {"pdf", true, "PDF-tiedosto (*.pdf)", "*.pdf", "Vie PDF", "pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + (c.save ? " save" : " open"));
    Result<DialogRequest> request = dialogRequest(c.kind, "", "/kisat", c.save);
    ASSERT_TRUE(request.ok());
    EXPECT_EQ(request.value().save, c.save);
    EXPECT_EQ(request.value().filterName, c.filter);
    EXPECT_EQ(request.value().filterPattern, c.pattern);
    EXPECT_EQ(request.value().title, c.title);
    EXPECT_EQ(request.value().defaultExtension, c.extension);
    EXPECT_EQ(request.value().folder, "/kisat");
  }
}

// Kinds are matched with case, and an empty kind is an error too. Quotes, backslashes and line
// breaks in the kind are escaped, so the message stays on one line.
TEST(DialogRequest, UnknownKindIsAnErrorWithTheKindQuoted) {
  const struct {
    const char* kind;
    const char* message;
  } cases[] = {
      {"PROJECT", "tuntematon tiedostotyyppi \"PROJECT\""},
      {"", "tuntematon tiedostotyyppi \"\""},
      {"a\"b\\c\n", "tuntematon tiedostotyyppi \"a\\\"b\\\\c\\n\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(dialogRequest(c.kind, "", "", false).status().message(), c.message);
  }
}

// Forbidden characters are dropped, not replaced: "Kevät/rastit: 2024.nevo" loses its slash and
// colon and closes up.
TEST(DialogRequest, SuggestedNameLosesForbiddenCharacters) {
  EXPECT_EQ(dialogRequest("project", "Kevät/rastit: 2024.nevo", "/kisat", true).value().name,
            "Kevätrastit 2024.nevo");
  // The tab before the h stays: it is not among the characters removed.
  EXPECT_EQ(cleanSuggestedName("<a>:\"b\"/c\\d|e?f*g\th"), "abcdefg\th");
}

// Only the last part of the path is searched for a dot, so "/kisat.d/kevät" still gets ".nevo".
// Another extension, such as ".json", is kept, and an empty path stays empty instead of becoming
// ".nevo".
TEST(DialogRequest, DefaultExtensionOnlyWhenTheNameHasNone) {
  const struct {
    const char* path;
    const char* out;
  } cases[] = {
      {"/kisat/kevät", "/kisat/kevät.nevo"},
      {"/kisat/kevät.nevo", "/kisat/kevät.nevo"},
      {"/kisat/kevät.json", "/kisat/kevät.json"},
      {"/kisat.d/kevät", "/kisat.d/kevät.nevo"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(withDefaultExtension(c.path, "nevo"), c.out);
  }
}

TEST(ScriptJson, EscapesWhatCouldEndAScript) {
  const nlohmann::json value = {{"name", "</script><b>&\xE2\x80\xA8\xE2\x80\xA9\"ä"}};
  const std::string text = scriptJson(value);
  EXPECT_EQ(text, "{\"name\":\"\\u003c/script\\u003e\\u003cb\\u003e\\u0026\\u2028\\u2029\\\"ä\"}");
  // The escapes change only the spelling: parsing gives back the same value.
  EXPECT_EQ(nlohmann::json::parse(text), value);
}

// Runs startDialog against a fake window and a log in a temporary folder. The app is given no
// platform here, only the window and the data folder.
class DialogFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.w = &window;
    app.paths.dataHome = dir.path();
    openLog(dir / "Nevo");
  }
  void TearDown() override { closeLog(); }
  // Gives an empty text when nothing was evaluated, since back() on an empty vector is undefined.
  std::string lastScript() { return window.evaluated.empty() ? "" : window.evaluated.back(); }

  TempDir dir;
  App app;
  FakeWindow window;
};

// Any path chosen for saving becomes writable, and so does an opened project, which can then be
// saved back to its own file. An opened map or course file does not.
TEST_F(DialogFlowTest, ChosenPathsAreApprovedForSavesAndProjectsOnly) {
  const struct {
    const char* kind;
    bool save;
    const char* chosen;
    const char* reported;
    bool writable;
  } cases[] = {
      {"project", true, "/kisat/kevät", "/kisat/kevät.nevo", true},
      {"svg", true, "/kisat/sivu.svg", "/kisat/sivu.svg", true},
      {"project", false, "/kisat/vanha.nevo", "/kisat/vanha.nevo", true},
      {"map", false, "/kartat/metsä.ocd", "/kartat/metsä.ocd", false},
      {"xml", false, "/kisat/radat.xml", "/kisat/radat.xml", false},
  };
  long long id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    window.nextDialog = DialogOutcome{Status(), c.chosen};
    startDialog(app, id, c.kind, "", "", c.save);
    // The answer is read only after the drain, so it may come from work queued on the window.
    window.drain();
    const nlohmann::json expected = {{"name", baseName(c.reported)}, {"path", c.reported}};
    EXPECT_EQ(lastScript(),
              "window.nevoDialogDone(" + std::to_string(id) + ", " + scriptJson(expected) + ")");
    // Checked in the reported form: "/kisat/kevät" must be approved as "/kisat/kevät.nevo", the
    // path the page is told and will write to.
    EXPECT_EQ(app.isWritable(cleanPath(c.reported)), c.writable);
    ++id;
  }
}

// All three endings come through the same nevoDialogDone call: an empty object for a cancelled
// dialog, an "error" text for a failed one and for an unknown kind.
TEST_F(DialogFlowTest, CancelAndFailureReachThePage) {
  window.nextDialog = DialogOutcome{};
  startDialog(app, 3, "project", "kisa.nevo", "/kisat", true);
  window.drain();
  EXPECT_EQ(lastScript(), "window.nevoDialogDone(3, {})");
  ASSERT_EQ(window.dialogs.size(), 1u);
  EXPECT_EQ(window.dialogs[0].name, "kisa.nevo");
  EXPECT_EQ(window.dialogs[0].folder, "/kisat");

  window.nextDialog = DialogOutcome{Status::Error("tiedostodialogi epäonnistui (7)"), ""};
  startDialog(app, 4, "map", "", "", false);
  window.drain();
  EXPECT_EQ(lastScript(),
            "window.nevoDialogDone(4, {\"error\":\"tiedostodialogi epäonnistui (7)\"})");

  startDialog(app, 5, "PROJECT", "", "", false);
  window.drain();
  EXPECT_EQ(lastScript(),
            "window.nevoDialogDone(5, {\"error\":\"tuntematon tiedostotyyppi \\\"PROJECT\\\"\"})");
  EXPECT_EQ(window.dialogs.size(), 2u);  // no dialog for an unknown kind
  // Neither cancelling nor failing approves a path, even though the first dialog was for saving a
  // project.
  EXPECT_TRUE(app.writable.empty());

  closeLog();
  const std::string log = getFile(dir / "Nevo/nevo.log");
  EXPECT_NE(log.find(" tiedostoikkuna: tiedostodialogi epäonnistui (7)\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find(" tiedostoikkuna: tuntematon tiedostotyyppi \"PROJECT\"\n"),
            std::string::npos);
}

}  // namespace
}  // namespace nevo

namespace nevo {
namespace {

// A window that writes PDF files: records each request and answers with
// `outcome`.
class PdfWindow : public FakeWindow {
 public:
  bool canPrintPdf() const override { return true; }
  void printPdf(const std::string& path, const std::string& paper,
                std::function<void(const Status&)> done) override {
    printed.emplace_back(path, paper);
    // Answers before printPdf returns, so the tests need no waiting on a printer.
    done(outcome);
  }
  std::vector<std::pair<std::string, std::string>> printed;
  Status outcome;
};

// Set up like DialogFlowTest, but with a window that can print, as the plain fake one refuses.
class PdfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.w = &window;
    app.paths.dataHome = dir.path();
    openLog(dir / "Nevo");
  }
  void TearDown() override { closeLog(); }
  std::string lastScript() { return window.evaluated.empty() ? "" : window.evaluated.back(); }

  TempDir dir;
  App app;
  PdfWindow window;
};

TEST_F(PdfTest, OnlyAnApprovedPdfPathIsPrintedAndThePageHearsTheOutcome) {
  // Paths as the system's own save dialog gives them.
#ifdef _WIN32
  const std::string folder = "C:\\kisat\\";
#else
  const std::string folder = "/kisat/";
#endif
  const std::string pdf = folder + "radat.pdf";
  app.approve(pdf);
  // Approved on purpose, to show that approval alone is not enough: the path must also be a PDF.
  app.approve(folder + "kisa.nevo");
  const std::string refused[] = {
      folder + "muu.pdf",    // never chosen in a save dialog
      folder + "kisa.nevo",  // chosen, but not a PDF
      "",
  };
  long long id = 1;
  for (const auto& path : refused) {
    SCOPED_TRACE(path);
    // Each refusal must answer under its own number and repeat the path as it was asked for, even
    // when it is empty.
    startPdf(app, id, path, "210mm 297mm");
    window.drain();
    EXPECT_EQ(
        lastScript(),
        "window.nevoPrintPdfDone(" + std::to_string(id) + ", " +
            scriptJson({{"error", std::string("PDF-tiedostoa ei voi kirjoittaa tähän: ") + path}}) +
            ")");
    ++id;
  }
  // The refusals were made before the window was asked to print.
  EXPECT_TRUE(window.printed.empty());

  // The path is cleaned before it is checked and printed.
  startPdf(app, 7, folder + "." + folder.back() + "radat.pdf", "297mm 210mm");
  window.drain();
  ASSERT_EQ(window.printed.size(), 1u);
  // The separator is the folder's last character, so "/kisat/./radat.pdf" was asked for and
  // "/kisat/radat.pdf", the approved form, reaches the window and the answer.
  EXPECT_EQ(window.printed[0].first, pdf);
  EXPECT_EQ(window.printed[0].second, "297mm 210mm");
  EXPECT_EQ(lastScript(), "window.nevoPrintPdfDone(7, " + scriptJson({{"path", pdf}}) + ")");

  // The path is still approved, so this failure comes from the printing itself. The page gets the
  // reason after a Finnish lead-in, the log just the reason after "pdf:".
  window.outcome = Status::Error("levy täynnä");
  startPdf(app, 8, pdf, "210mm 297mm");
  window.drain();
  EXPECT_EQ(lastScript(),
            "window.nevoPrintPdfDone(8, {\"error\":\"PDF-tiedoston kirjoitus epäonnistui: levy "
            "täynnä\"})");
  closeLog();
  const std::string log = getFile(dir / "Nevo/nevo.log");
  EXPECT_NE(log.find(" pdf: levy täynnä\n"), std::string::npos) << log;
}

// Without the overrides PdfWindow has, printPdf still calls its callback, and does so before
// returning: the message is read straight afterwards. A caller waiting for an answer therefore
// gets one.
TEST(PdfWindowDefault, AWindowWithoutPdfSaysSoInFinnish) {
  FakeWindow window;
  EXPECT_FALSE(window.canPrintPdf());
  Status got;
  window.printPdf("/kisat/radat.pdf", "210mm 297mm", [&got](const Status& s) { got = s; });
  EXPECT_EQ(got.message(),
            "PDF-vienti ilman tulostusikkunaa ei ole vielä mahdollista tässä järjestelmässä.");
}

}  // namespace
}  // namespace nevo
