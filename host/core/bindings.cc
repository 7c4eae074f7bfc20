/*
 * Carries calls from the page's script to C++ functions and their results back. The start script
 * wraps the bound names in functions that return promises and post an id, the name and the
 * arguments; handle finds the entry, checks the arguments, runs the function and settles the
 * promise with the same id. Dialogs and PDF printing settle at once with null and report their
 * outcome later through a page function of their own. Binding has to come before startScript,
 * which lists only the names bound so far.
 */
#include "core/bindings.h"

#include <cstdio>
#include <filesystem>

#include "core/dialog.h"
#include "core/files.h"
#include "core/log.h"
#include "core/path.h"
#include "core/update.h"

namespace nevo {

namespace {

// Why the arguments do not fit the parameters, "" when they do. The page
// shows these texts to the user.
std::string argumentMismatch(const std::vector<Arg>& params, const nlohmann::json& args) {
  // Counted first, so that args[i] below stays within the array.
  if (args.size() != params.size()) return "väärä määrä argumentteja";
  for (std::size_t i = 0; i < params.size(); ++i) {
    const nlohmann::json& a = args[i];
    const std::string which = "argumentti " + std::to_string(i + 1);
    switch (params[i]) {
      case Arg::Integer:
        if (!a.is_number_integer()) return which + " ei ole kokonaisluku";
        break;
      case Arg::Text:
        if (!a.is_string()) return which + " ei ole teksti";
        break;
      case Arg::Boolean:
        if (!a.is_boolean()) return which + " ei ole totuusarvo";
        break;
    }
  }
  return "";
}

}  // namespace

void Bridge::bind(const std::string& name, std::vector<Arg> params, Binding fn) {
  entries_.push_back(Entry{name, std::move(params), std::move(fn)});
}

// The page keeps its resolve and reject functions in a map under a rising id, the first being 1.
// Settling deletes the entry, so a second answer for the same id does nothing.
std::string Bridge::startScript() const {
  nlohmann::json names = nlohmann::json::array();
  for (const Entry& e : entries_) names.push_back(e.name);
  return "(function () {\n"
         "  'use strict';\n"
         "  const post = " +
         window_.postFunction() +
         ";\n"
         "  const waiting = new Map();\n"
         "  let seq = 0;\n"
         "  Object.defineProperty(window, '__nevoHostSettle', {\n"
         "    value: function (id, ok, value) {\n"
         "      const entry = waiting.get(id);\n"
         "      if (!entry) return;\n"
         "      waiting.delete(id);\n"
         "      entry[ok ? 0 : 1](value);\n"
         "    },\n"
         "  });\n"
         "  for (const name of " +
         scriptJson(names) +
         ") {\n"
         "    window[name] = function (...args) {\n"
         "      return new Promise(function (resolve, reject) {\n"
         "        const id = ++seq;\n"
         "        waiting.set(id, [resolve, reject]);\n"
         "        post(JSON.stringify({ id: id, name: name, args: args }));\n"
         "      });\n"
         "    };\n"
         "  }\n"
         "})();\n";
}

// The value goes into the script as a literal, hence scriptJson. The closure owns the finished
// text but only points to the bridge, which must still exist when the window runs it.
void Bridge::settle(long long id, bool ok, const nlohmann::json& value) {
  const std::string js = "window.__nevoHostSettle(" + std::to_string(id) + ", " +
                         (ok ? "true" : "false") + ", " + scriptJson(value) + ")";
  window_.dispatch([this, js] { window_.eval(js); });
}

void Bridge::handle(const std::string& message) {
  // With exceptions off, malformed text gives a discarded value, which is not an object and ends
  // the call here. call is not const because indexing a missing key then adds null, which the type
  // checks refuse; on a const object it would be undefined.
  nlohmann::json call = nlohmann::json::parse(message, nullptr, false);
  if (!call.is_object() || !call["id"].is_number_integer() || !call["name"].is_string()) return;
  const long long id = call["id"].get<long long>();
  const std::string name = call["name"].get<std::string>();
  // Missing or non-array arguments count as none, so a function with parameters rejects such a
  // call for its argument count.
  const nlohmann::json args = call["args"].is_array() ? call["args"] : nlohmann::json::array();
  // The first entry with the name answers, so a second one bound under the same name would not be
  // reached.
  for (const Entry& e : entries_) {
    if (e.name != name) continue;
    const std::string mismatch = argumentMismatch(e.params, args);
    if (!mismatch.empty()) return settle(id, false, mismatch);
    Result<nlohmann::json> result = e.fn(args);
    if (!result.ok()) return settle(id, false, result.status().message());
    return settle(id, true, result.value());
  }
}

// app.w must be set before this runs. The bound functions and the message handler hold app and
// bridge by reference, so both must outlive the last message.
void bindHostFunctions(App& app, Bridge& bridge) {
  using nlohmann::json;
  // The two autosave functions take copies of this, since the local ends with bindHostFunctions
  // while they live on in the bridge.
  auto autosavePath = [&app] { return joinPath(app.paths.dataDir(), "autosave.nevo"); };

  bridge.bind("nevoDialog", {Arg::Integer, Arg::Text, Arg::Text, Arg::Text, Arg::Boolean},
              [&app](const json& a) -> Result<json> {
                // The page's own number for this dialog, passed back to nevoDialogDone; it is
                // separate from the id the bridge uses for the call.
                const long long id = a[0].get<long long>();
                const std::string kind = a[1].get<std::string>();
                const std::string suggested = a[2].get<std::string>();
                const std::string directory = a[3].get<std::string>();
                const bool save = a[4].get<bool>();
                startDialog(app, id, kind, suggested, directory, save);
                return json(nullptr);
              });
  bridge.bind("nevoAutosave", {Arg::Text}, [autosavePath](const json& a) -> Result<json> {
    const std::string text = a[0].get<std::string>();
    // Empty text means there is nothing to keep. The error code is ignored, so clearing an
    // autosave that does not exist succeeds too.
    if (text.empty()) {
      std::error_code ec;
      std::filesystem::remove(fsPath(autosavePath()), ec);
      return json(nullptr);
    }
    // Unsaved work is the user's alone, like the rest of the data folder.
    Status s = writeAtomic(autosavePath(), text, 0600);
    if (!s.ok()) return s;
    return json(nullptr);
  });
  bridge.bind("nevoLoadAutosave", {}, [autosavePath](const json&) -> Result<json> {
    Result<std::string> text = readFile(autosavePath());
    // A missing or unreadable autosave reaches the page as an empty text, not as an error.
    return json(text.ok() ? text.value() : "");
  });
  bridge.bind("nevoStartupFile", {}, [&app](const json&) -> Result<json> {
    if (app.startup.empty()) return json(nullptr);
    // Pairs that start with a string make this a JSON object instead of an array of arrays.
    json picked = {{"name", baseName(app.startup)}, {"path", app.startup}};
    // Cleared once read, so a page that loads again gets null and does not reopen the project.
    app.startup.clear();
    return picked;
  });
  bridge.bind("nevoQuit", {}, [&app](const json&) -> Result<json> {
    Window* w = app.w;
    w->dispatch([w] { w->terminate(); });
    return json(nullptr);
  });
  bridge.bind("nevoUpdateStatus", {}, [](const json&) -> Result<json> {
    UpdateStatus s = updateStatus();
    return json{{"current", s.current}, {"ready", s.ready}};
  });
  bridge.bind("nevoReady", {}, [&app](const json&) -> Result<json> {
    markHealthy(*app.platform, app.paths);
    return json(nullptr);
  });
  bridge.bind("nevoRestart", {}, [&app](const json&) -> Result<json> {
    app.platform->releaseInstance();
    Status s = app.platform->startProcess(app.paths.installedExe(), {});
    // If the new process does not start, the window stays open and the reason goes to the log; the
    // promise resolves with null either way.
    if (!s.ok()) {
      logLine("uudelleenkäynnistys: " + s.message());
      return json(nullptr);
    }
    Window* w = app.w;
    w->dispatch([w] { w->terminate(); });
    return json(nullptr);
  });

  // Only a window that writes PDF files itself offers this; elsewhere the
  // page prints through the system's dialog.
  if (app.w->canPrintPdf()) {
    bridge.bind("nevoPrintPdf", {Arg::Integer, Arg::Text, Arg::Text},
                [&app](const json& a) -> Result<json> {
                  startPdf(app, a[0].get<long long>(), a[1].get<std::string>(),
                           a[2].get<std::string>());
                  return json(nullptr);
                });
  }

  // Taken after the last bind, so nevoPrintPdf is defined in the page only when the window can
  // write PDF files.
  app.w->addStartScript(bridge.startScript());
  app.w->onMessage([&bridge](const std::string& message) { bridge.handle(message); });
}

}  // namespace nevo
