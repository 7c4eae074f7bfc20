#include "core/startup.h"

#include <atomic>
#include <cstdio>
#include <memory>

#include "core/bindings.h"
#include "core/build_config.h"
#include "core/icon.h"
#include "core/install.h"
#include "core/log.h"
#include "core/path.h"
#include "core/server.h"
#include "core/update.h"

namespace nevo {

std::string commandWord(const std::string& argument) {
  const std::size_t start = argument.find_first_not_of("/-");
  return lowerAscii(start == std::string::npos ? "" : argument.substr(start));
}

bool isProjectArgument(const std::string& argument) {
  return !argument.empty() && extensionOf(argument) == ".nevo";
}

int run(App& app, WebFiles files) {
  Platform& platform = *app.platform;
  Result<std::string> token = makeToken(platform);
  if (!token.ok()) {
    platform.message(token.status().message());
    return 1;
  }
  app.token = token.value();
  PageServer server(app, files);
  // A program that got as far as handing its page to a browser runs: an
  // update started without a display is confirmed by that, never rolled back
  // for it. In the window the page confirms itself once it has started.
  auto forBrowser = std::make_shared<std::atomic<bool>>(false);
  server.onPageServed([&app, forBrowser] {
    if (*forBrowser) markHealthy(*app.platform, app.paths);
  });
  Status listening = server.start();
  if (!listening.ok()) {
    platform.message("Paikallinen palvelin ei käynnistynyt: " + listening.message());
    return 1;
  }

  if (!platform.startGui().ok()) {
    // No display: serve the page to a browser until interrupted. Without the
    // token the browser page runs on its own file inputs and downloads.
    *forBrowser = true;
    std::printf("Nevo: http://%s/\n", server.address().c_str());
    std::fflush(stdout);
    platform.showInBrowser("http://" + server.address() + "/");
    server.wait();
    return 0;
  }

  WindowOptions options;
  options.title = "Nevo";
  options.width = 1400;
  options.height = 900;
  options.dataFolder = joinPath(app.paths.dataDir(), "WebView");
  Result<std::unique_ptr<Window>> window = platform.createWindow(options);
  if (!window.ok()) {
    platform.message(window.status().message());
    return 1;
  }
  app.w = window.value().get();
  setIcon(app);
  app.w->maximize();
  Bridge bridge(*app.w);
  bindHostFunctions(app, bridge);
  startUpdateTask(platform, app.paths);
  app.w->navigate(server.pageUrl());
  app.presentTarget->set(app.w);
  app.w->run();
  app.presentTarget->set(nullptr);
  app.w = nullptr;
  server.stop();
  return 0;
}

int nevoMain(Platform& platform, const std::vector<std::string>& args, WebFiles files) {
  const std::string argument = args.size() > 1 ? args[1] : "";
  const std::string command = commandWord(argument);
  // The update starts a download this way before putting it in place; it
  // touches no file and needs no display.
  if (command == "versio") {
    std::printf("%s\n", kVersion);
    std::fflush(stdout);
    return 0;
  }
  const Paths paths = pathsFor(platform);
  openLog(paths.dataDir());

  if (command == "poista") {
    uninstall(platform, paths);
    return 0;
  }
  if (command == "paivita") {
    Status s = checkAndApply(platform, paths);
    if (!s.ok()) {
      logLine("päivitys: " + s.message());
      return 1;
    }
    return 0;
  }
  if (!runningFromInstall(platform, paths)) {
    // A development build runs where it was built and never installs itself.
    if (std::string(kVersion) != "dev") {
      Result<std::string> installed = install(platform, paths);
      if (!installed.ok()) {
        platform.message("Asennus epäonnistui: " + installed.status().message());
        return 1;
      }
      logLine("asennettu " + installed.value());
      Status started = platform.startProcess(installed.value(), {});
      if (!started.ok()) platform.message("Ohjelma ei käynnistynyt: " + started.message());
      return 0;
    }
  } else {
    // Only a start that can show the page in the window, where the page
    // confirms itself, counts towards the rollback. Without a display the page
    // goes to a browser, perhaps never opened: counting those starts would
    // roll back a working version. Serving the page confirms it (see run).
    const bool window = platform.startGui().ok();
    if (rollbackIfBroken(platform, paths, kVersion, window)) return 0;
  }

  App app;
  app.platform = &platform;
  app.paths = paths;
  // A later start asks this process to show its window; until the window
  // exists there is nothing to raise.
  std::shared_ptr<PresentTarget> target = app.presentTarget;
  const std::string lockDir = paths.runtimeDir.empty() ? paths.dataDir() : paths.runtimeDir;
  if (!platform.claimInstance(joinPath(lockDir, instanceName(paths)),
                              [target] { target->present(); })) {
    return 0;
  }
  if (runningFromInstall(platform, paths)) finishInterrupted(platform, paths);
  if (isProjectArgument(argument)) {
    app.startup = argument;
    app.approve(argument);
  }
  return run(app, files);
}

}  // namespace nevo
