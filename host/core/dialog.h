// Open and save dialogs for the page: the kinds, their texts, and completing
// the page's waiting promise.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "core/app.h"
#include "platform/platform.h"

namespace nevo {

// The dialog for a kind ("svg", "xml", "csv", "gpx", "kml", "map", "project",
// "pdf"; exact case).
Result<DialogRequest> dialogRequest(const std::string& kind, const std::string& suggested,
                                    const std::string& directory, bool save);

// Removes the characters < > : " / \ | ? * from a suggested file name.
std::string cleanSuggestedName(const std::string& name);

// A double-quoted text with backslash escapes for quotes, backslashes and
// control characters: "tuntematon tiedostotyyppi \"PROJECT\"".
std::string quoted(const std::string& text);

// A chosen save path without an extension gets the kind's default one.
std::string withDefaultExtension(const std::string& path, const std::string& extension);

// JSON text safe to place inside a script: "<", ">", "&", U+2028 and U+2029
// are written as escapes.
std::string scriptJson(const nlohmann::json& value);

// The nevoDialog binding: shows the dialog and, when it ends, approves the path
// where the choice allows it and calls window.nevoDialogDone(id, result) in the page.
void startDialog(App& app, long long id, const std::string& kind, const std::string& suggested,
                 const std::string& directory, bool save);

// The result record for the page after the dialog ended (approving first).
nlohmann::json finishDialog(App& app, const std::string& kind, bool save,
                            const DialogOutcome& outcome);

// The nevoPrintPdf binding: has the window print its page to the PDF file at
// path on paper (a CSS page size, "210mm 297mm") and then calls
// window.nevoPrintPdfDone(id, {"path"} or {"error"}) in the page. The path
// must have been approved by a save dialog and end in ".pdf".
void startPdf(App& app, long long id, const std::string& path, const std::string& paper);

}  // namespace nevo
