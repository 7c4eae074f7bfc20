/*
 * Runs the file dialogs and PDF printing the page asks for, and reports the outcome by calling a
 * page function with the page's own id. A dialog's kind is looked up in a table, the window shows
 * the request, and finishDialog approves the chosen path where allowed and builds the answer.
 * startPdf later relies on that approval: it refuses a path that is not in the writable set.
 * Answers are sent as script text, so their values pass through scriptJson.
 */
#include "core/dialog.h"

#include <cstdio>

#include "core/log.h"
#include "core/path.h"

namespace nevo {
namespace {

struct Kind {
  const char* kind;
  const char* filterName;
  // Several patterns are separated by semicolons, as in the map row.
  const char* pattern;
  const char* openTitle;
  const char* saveTitle;
  // Written without the dot, which withDefaultExtension adds.
  const char* extension;
};

const Kind kKinds[] = {
    {"svg", "SVG-vektorikuva (*.svg)", "*.svg", "Vie vektorikuvana", "Vie vektorikuvana", "svg"},
    {"xml", "IOF XML (*.xml)", "*.xml", "Tuo radat", "Vie radat", "xml"},
    {"csv", "CSV-taulukko (*.csv)", "*.csv", "Vie hajontataulukko", "Vie hajontataulukko", "csv"},
    {"gpx", "GPX-tiedosto (*.gpx)", "*.gpx", "Vie radat (GPX)", "Vie radat (GPX)", "gpx"},
    {"kml", "KML-tiedosto (*.kml)", "*.kml", "Vie radat (KML)", "Vie radat (KML)", "kml"},
    {"map", "Kartta (*.ocd, *.omap, *.xmap, *.pdf, *.png, *.jpg, *.jpeg)",
     "*.ocd;*.omap;*.xmap;*.pdf;*.png;*.jpg;*.jpeg", "Avaa OCAD-kartta", "Avaa OCAD-kartta", "ocd"},
    {"project", "Nevo-projekti (*.nevo)", "*.nevo", "Nevo-projekti", "Nevo-projekti", "nevo"},
    {"pdf", "PDF-tiedosto (*.pdf)", "*.pdf", "Vie PDF", "Vie PDF", "pdf"},
};

// What reaches the page when the window will not write a PDF.
const char kPdfRefused[] = "PDF-tiedostoa ei voi kirjoittaa tähän: ";
const char kPdfFailed[] = "PDF-tiedoston kirjoitus epäonnistui: ";

// Calls the page's function `done` with the id and the result, on the
// window's thread.
void answerPage(App& app, const char* done, long long id, const nlohmann::json& result) {
  const std::string js =
      std::string("window.") + done + "(" + std::to_string(id) + ", " + scriptJson(result) + ")";
  // The script text is copied into the closure, while app is held by reference and its window
  // looked up only when the closure runs.
  app.w->dispatch([&app, js] { app.w->eval(js); });
}

}  // namespace

std::string quoted(const std::string& text) {
  std::string out = "\"";
  // Unsigned, so that the bytes of UTF-8 letters are above 0x7f and pass unchanged; as negative
  // values they would fall under 0x20 and be escaped. Byte 27 becomes \x1b.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Works byte by byte without harming UTF-8, because the removed characters are all ASCII: "a/b:c"
// becomes "abc".
std::string cleanSuggestedName(const std::string& name) {
  std::string out;
  for (char c : name)
    if (std::string("<>:\"/\\|?*").find(c) == std::string::npos) out += c;
  return out;
}

std::string withDefaultExtension(const std::string& path, const std::string& extension) {
  // Only the last part of the path is examined, so a dot in a folder name does not count as an
  // extension. An empty path, meaning no choice, stays empty, and an extension the user typed is
  // kept even if it belongs to another kind.
  if (path.empty() || extension.empty() || !extensionOf(baseName(path)).empty()) return path;
  return path + "." + extension;
}

Result<DialogRequest> dialogRequest(const std::string& kind, const std::string& suggested,
                                    const std::string& directory, bool save) {
  for (const Kind& k : kKinds) {
    if (kind != k.kind) continue;
    DialogRequest request;
    request.save = save;
    request.title = save ? k.saveTitle : k.openTitle;
    request.filterName = k.filterName;
    request.filterPattern = k.pattern;
    request.defaultExtension = k.extension;
    request.folder = directory;
    request.name = cleanSuggestedName(suggested);
    return request;
  }
  return Status::Error("tuntematon tiedostotyyppi " + quoted(kind));
}

std::string scriptJson(const nlohmann::json& value) {
  // By default dump throws on invalid UTF-8, which a file name may contain; replace writes U+FFFD
  // instead.
  const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      // U+2028 is the bytes E2 80 A8 and U+2029 is E2 80 A9. The step of 2 and the loop's own
      // increment together pass all three.
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// The page gets an error, a name with a path, or an empty object when nothing was chosen. An
// opened project is approved as well, so it can be saved back to the same file; other opened files
// are not.
nlohmann::json finishDialog(App& app, const std::string& kind, bool save,
                            const DialogOutcome& outcome) {
  nlohmann::json result = nlohmann::json::object();
  if (!outcome.status.ok()) {
    logLine("tiedostoikkuna: " + outcome.status.message());
    result["error"] = outcome.status.message();
  } else if (!outcome.path.empty()) {
    // Approved before the page hears of the path, so its write that follows
    // a save dialog always finds the path writable.
    if (save || kind == "project") app.approve(outcome.path);
    result["name"] = baseName(outcome.path);
    result["path"] = outcome.path;
  }
  return result;
}

void startDialog(App& app, long long id, const std::string& kind, const std::string& suggested,
                 const std::string& directory, bool save) {
  auto complete = [&app, id](const nlohmann::json& result) {
    answerPage(app, "nevoDialogDone", id, result);
  };
  Result<DialogRequest> request = dialogRequest(kind, suggested, directory, save);
  if (!request.ok()) {
    // An unknown kind takes the route of a failed dialog, so the page still gets its
    // nevoDialogDone call.
    DialogOutcome failed{request.status(), ""};
    complete(finishDialog(app, kind, save, failed));
    return;
  }
  const std::string extension = request.value().defaultExtension;
  app.w->fileDialog(request.value(),
                    [&app, kind, save, extension, complete](DialogOutcome outcome) {
                      // Done before finishDialog, because approval matches exact paths: for kind
                      // pdf, "rata" must be approved and reported as "rata.pdf", or the write that
                      // follows would be refused.
                      if (outcome.status.ok() && save)
                        outcome.path = withDefaultExtension(outcome.path, extension);
                      complete(finishDialog(app, kind, save, outcome));
                    });
}

void startPdf(App& app, long long id, const std::string& path, const std::string& paper) {
  // approve cleans paths the same way, so the two forms match. The cleaned form is also the one
  // printed to and reported, not the text the page sent.
  const std::string cleaned = cleanPath(path);
  // Only a path the user chose in a save dialog, and only a PDF file: the
  // binding must not become a way to overwrite anything else.
  if (path.empty() || !app.isWritable(cleaned) || extensionOf(cleaned) != ".pdf") {
    logLine("pdf: kirjoitus evätty " + quoted(path));
    answerPage(app, "nevoPrintPdfDone", id, {{"error", kPdfRefused + path}});
    return;
  }
  app.w->printPdf(cleaned, paper, [&app, id, cleaned](const Status& status) {
    if (!status.ok()) {
      logLine("pdf: " + status.message());
      answerPage(app, "nevoPrintPdfDone", id, {{"error", kPdfFailed + status.message()}});
      return;
    }
    answerPage(app, "nevoPrintPdfDone", id, {{"path", cleaned}});
  });
}

}  // namespace nevo
