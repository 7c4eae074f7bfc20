#include "core/bindings.h"

#include <cstdio>
#include <filesystem>

#include "core/dialog.h"
#include "core/files.h"
#include "core/log.h"
#include "core/path.h"
#include "core/update.h"

namespace nevo {

void Bridge::bind(const std::string& name, std::size_t arity, Binding fn) {
  entries_.push_back(Entry{name, arity, std::move(fn)});
}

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

void Bridge::settle(long long id, bool ok, const nlohmann::json& value) {
  const std::string js = "window.__nevoHostSettle(" + std::to_string(id) + ", " +
                         (ok ? "true" : "false") + ", " + scriptJson(value) + ")";
  window_.dispatch([this, js] { window_.eval(js); });
}

void Bridge::handle(const std::string& message) {
  nlohmann::json call = nlohmann::json::parse(message, nullptr, false);
  if (!call.is_object() || !call["id"].is_number_integer() || !call["name"].is_string()) return;
  const long long id = call["id"].get<long long>();
  const std::string name = call["name"].get<std::string>();
  const nlohmann::json args = call["args"].is_array() ? call["args"] : nlohmann::json::array();
  for (const Entry& e : entries_) {
    if (e.name != name) continue;
    if (args.size() != e.arity) return settle(id, false, "function arguments mismatch");
    Result<nlohmann::json> result = Status::Error("");
    try {
      result = e.fn(args);
    } catch (const nlohmann::json::exception& err) {
      return settle(id, false, err.what());
    }
    if (!result.ok()) return settle(id, false, result.status().message());
    return settle(id, true, result.value());
  }
}

void bindHostFunctions(App& app, Bridge& bridge) {
  using nlohmann::json;
  auto autosavePath = [&app] { return joinPath(app.paths.dataDir(), "autosave.nevo"); };

  bridge.bind("nevoDialog", 5, [&app](const json& a) -> Result<json> {
    const long long id = a[0].get<long long>();
    const std::string kind = a[1].get<std::string>();
    const std::string suggested = a[2].get<std::string>();
    const std::string directory = a[3].get<std::string>();
    const bool save = a[4].get<bool>();
    startDialog(app, id, kind, suggested, directory, save);
    return json(nullptr);
  });
  bridge.bind("nevoAutosave", 1, [autosavePath](const json& a) -> Result<json> {
    const std::string text = a[0].get<std::string>();
    if (text.empty()) {
      std::error_code ec;
      std::filesystem::remove(autosavePath(), ec);
      return json(nullptr);
    }
    Status s = writeAtomic(autosavePath(), text);
    if (!s.ok()) return s;
    return json(nullptr);
  });
  bridge.bind("nevoLoadAutosave", 0, [autosavePath](const json&) -> Result<json> {
    Result<std::string> text = readFile(autosavePath());
    return json(text.ok() ? text.value() : "");
  });
  bridge.bind("nevoStartupFile", 0, [&app](const json&) -> Result<json> {
    if (app.startup.empty()) return json(nullptr);
    json picked = {{"name", baseName(app.startup)}, {"path", app.startup}};
    app.startup.clear();
    return picked;
  });
  bridge.bind("nevoQuit", 0, [&app](const json&) -> Result<json> {
    Window* w = app.w;
    w->dispatch([w] { w->terminate(); });
    return json(nullptr);
  });
  bridge.bind("nevoUpdateStatus", 0, [](const json&) -> Result<json> {
    UpdateStatus s = updateStatus();
    return json{{"current", s.current}, {"ready", s.ready}};
  });
  bridge.bind("nevoReady", 0, [&app](const json&) -> Result<json> {
    markHealthy(*app.platform, app.paths);
    return json(nullptr);
  });
  bridge.bind("nevoRestart", 0, [&app](const json&) -> Result<json> {
    app.platform->releaseInstance();
    Status s = app.platform->startProcess(app.paths.installedExe(), {});
    if (!s.ok()) {
      logLine("uudelleenkäynnistys: " + s.message());
      return json(nullptr);
    }
    Window* w = app.w;
    w->dispatch([w] { w->terminate(); });
    return json(nullptr);
  });

  app.w->addStartScript(bridge.startScript());
  app.w->onMessage([&bridge](const std::string& message) { bridge.handle(message); });
}

}  // namespace nevo
