#include "core/update.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/crypto.h"
#include "core/files.h"
#include "core/install.h"
#include "core/log.h"
#include "core/path.h"
#include "core/update_http.h"

namespace nevo {
namespace fs = std::filesystem;

namespace {

std::mutex updateLock;
std::string readyVersion;  // guarded by updateLock

std::string renameError(const std::string& from, const std::string& to, int err) {
  return "rename " + from + " " + to + ": " + std::strerror(err);
}

void removeQuietly(const std::string& path) {
  std::error_code ec;
  fs::remove(fsPath(path), ec);
}

// Puts back the state file's earlier text, or its absence.
void restoreStateText(const Paths& paths, const Result<std::string>& earlier) {
  if (earlier.ok())
    writeAtomic(statePath(paths), earlier.value(), 0600);
  else
    removeQuietly(statePath(paths));
}

// The time a download gets to answer, within what is left of the check's.
std::chrono::milliseconds versionAnswerLimit(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return std::max(std::chrono::milliseconds(0),
                  std::min<std::chrono::milliseconds>(left, kVersionAnswerLimit));
}

}  // namespace

std::string statePath(const Paths& paths) { return joinPath(paths.dataDir(), "paivitys.json"); }

PendingState readState(const Paths& paths) {
  PendingState state;
  Result<std::string> text = readFile(statePath(paths));
  if (!text.ok()) return state;
  const nlohmann::json value = nlohmann::json::parse(text.value(), nullptr, false);
  if (!value.is_object()) return state;
  for (const auto& item : value.items()) {
    const std::string key = lowerAscii(item.key());
    const nlohmann::json& v = item.value();
    if (key == "version" && v.is_string()) state.version = v.get<std::string>();
    if (key == "attempts" && v.is_number_integer()) state.attempts = v.get<std::int64_t>();
    if (key == "skip" && v.is_string()) state.skip = v.get<std::string>();
  }
  return state;
}

void writeState(const Paths& paths, const PendingState& state) {
  nlohmann::ordered_json value = {{"version", state.version}, {"attempts", state.attempts}};
  if (!state.skip.empty()) value["skip"] = state.skip;
  writeAtomic(statePath(paths), value.dump(), 0600);
}

Status answersVersion(Platform& platform, const std::string& exe, const std::string& version,
                      std::chrono::milliseconds limit) {
  const std::string prefix = "uusi versio ei käynnistynyt: ";
  std::string output;
  Status ran = platform.runForOutput(exe, {"--versio"}, limit, &output);
  if (!ran.ok()) return Status::Error(prefix + ran.message());
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  if (output != version) {
    if (output.size() > 40) output = output.substr(0, 40) + "...";
    return Status::Error(prefix + "se ilmoitti version \"" + output + "\", odotettiin " + version);
  }
  return Status();
}

Status download(const UpdateSettings& settings, Deadline deadline, const std::string& destination,
                const Manifest& manifest) {
  Sha256 digest;
  // Made before the transfer so that a leftover from an earlier run is
  // truncated, and removed again on every failure.
  std::FILE* out = openFile(destination, "wbe");
  if (!out) return systemError("open", destination, errno);
  std::int64_t copied = 0;
  Result<HttpReply> reply =
      httpGet(manifest.url, settings, deadline, static_cast<std::size_t>(manifest.size) + 1,
              [&](const char* data, std::size_t n) -> Status {
                if (std::fwrite(data, 1, n, out) != n)
                  return systemError("write", destination, errno);
                digest.update(data, n);
                copied += static_cast<std::int64_t>(n);
                return Status();
              });
  const int closed = std::fclose(out);
  const int closeErr = errno;
  if (!reply.ok()) {
    removeQuietly(destination);
    return reply.status();
  }
  if (reply.value().code != 200) {
    removeQuietly(destination);
    return Status::Error("lataus: " + reply.value().statusText);
  }
  if (closed != 0) {
    removeQuietly(destination);
    return systemError("close", destination, closeErr);
  }
  const std::string text = digest.hex();
  if (copied != manifest.size || text != lowerAscii(manifest.sha256)) {
    removeQuietly(destination);
    return Status::Error("ladatun tiedoston tarkiste ei täsmää");
  }
  std::error_code ec;
  fs::permissions(fsPath(destination),
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  ec);
  return Status();
}

Status swapExecutables(Platform& platform, const std::string& exe,
                       const std::function<int(const char*, const char*)>& rename) {
  const std::string fresh = exe + ".uusi", old = exe + ".vanha";
  removeQuietly(old);
  // The two names swap in one step, so that exe runs at every moment; the
  // running program's file then moves on to its side name.
  if (platform.exchangeFiles(fresh, exe).ok()) {
    if (rename(fresh.c_str(), old.c_str()) == 0) return Status();
    const int err = errno;
    platform.exchangeFiles(fresh, exe);
    removeQuietly(fresh);
    return Status::Error("vanhaa versiota ei voitu siirtää: " + renameError(fresh, old, err));
  }
  // Where names cannot be swapped, the old copy gets a second name first and
  // the new one then replaces the first name.
  Status kept = keepSecondName(exe, old);
  if (!kept.ok()) {
    removeQuietly(fresh);
    return Status::Error("vanhaa versiota ei voitu siirtää: " + kept.message());
  }
  if (rename(fresh.c_str(), exe.c_str()) != 0) {
    const int err = errno;
    removeQuietly(old);
    removeQuietly(fresh);
    return Status::Error("uutta versiota ei voitu ottaa käyttöön: " + renameError(fresh, exe, err));
  }
  return Status();
}

Status checkAndApply(Platform& platform, const Paths& paths, const UpdateSettings& settings) {
  if (!runningFromInstall(platform, paths)) return Status::Error("ohjelmaa ei ole asennettu");
  const Deadline deadline = std::chrono::steady_clock::now() + kCheckDeadline;
  Result<Manifest> fetched = fetchManifest(settings, deadline);
  if (!fetched.ok()) return fetched.status();
  const Manifest& m = fetched.value();
  const PendingState state = readState(paths);
  if (!newer(m.version, settings.version) || m.version == state.skip) return Status();
  {
    std::lock_guard<std::mutex> guard(updateLock);
    if (readyVersion == m.version) return Status();
  }
  const std::string exe = paths.installedExe();
  Status s = download(settings, deadline, exe + ".uusi", m);
  if (!s.ok()) return s;
  // A download that cannot even tell its version is never put in place.
  s = answersVersion(platform, exe + ".uusi", m.version, versionAnswerLimit(deadline));
  if (!s.ok()) {
    removeQuietly(exe + ".uusi");
    return s;
  }
  // The pending version is on disk before the swap: a start after an
  // interruption anywhere below finds what was going on.
  const Result<std::string> earlier = readFile(statePath(paths));
  writeState(paths, PendingState{m.version, 0, ""});
  s = swapExecutables(platform, exe, [](const char* a, const char* b) { return renameFile(a, b); });
  if (!s.ok()) {
    restoreStateText(paths, earlier);
    return s;
  }
  setDisplayVersion(platform, paths, m.version);
  {
    std::lock_guard<std::mutex> guard(updateLock);
    readyVersion = m.version;
  }
  logLine("päivitetty " + settings.version + " -> " + m.version);
  return Status();
}

void finishInterrupted(Platform& platform, const Paths& paths, const std::string& version) {
  const std::string exe = paths.installedExe();
  const std::string fresh = exe + ".uusi";
  std::error_code ec;
  const PendingState state = readState(paths);
  if (state.version.empty() || state.version == version) {
    // A swap cut short after the names were exchanged leaves the previous
    // version under the new file's name; it is kept for a rollback. Any other
    // file there is what was left of a download cut short.
    std::string previous;
    if (state.version == version && !fs::exists(fs::symlink_status(fsPath(exe + ".vanha"), ec)) &&
        fs::is_regular_file(fsPath(fresh), ec) &&
        platform.runForOutput(fresh, {"--versio"}, kVersionAnswerLimit, &previous).ok()) {
      while (!previous.empty() && (previous.back() == '\n' || previous.back() == '\r'))
        previous.pop_back();
      if (parseVersion(previous).valid && newer(version, previous) &&
          renameFile(fresh, exe + ".vanha") == 0)
        return;
    }
    removeQuietly(fresh);
    return;
  }
  if (state.attempts > kToleratedStarts &&
      fs::exists(fs::symlink_status(fsPath(exe + ".viallinen"), ec))) {
    // The rollback had put the previous version back but not yet said so.
    writeState(paths, PendingState{"", 0, state.version});
    logLine("versio " + state.version + " ei käynnistynyt, vanha versio palautettu");
    return;
  }
  if (state.attempts != 0 || !fs::is_regular_file(fsPath(fresh), ec)) return;
  // The swap had begun: the new file is finished and checked, and takes its
  // place now if it still answers; otherwise the update is dropped.
  if (answersVersion(platform, fresh, state.version).ok() &&
      swapExecutables(platform, exe, [](const char* a, const char* b) {
        return renameFile(a, b);
      }).ok()) {
    setDisplayVersion(platform, paths, state.version);
    {
      std::lock_guard<std::mutex> guard(updateLock);
      readyVersion = state.version;
    }
    logLine("päivitetty " + version + " -> " + state.version);
    return;
  }
  removeQuietly(fresh);
  writeState(paths, PendingState{"", 0, state.skip});
}

bool rollbackIfBroken(Platform& platform, const Paths& paths, const std::string& version,
                      bool countStart) {
  PendingState state = readState(paths);
  if (state.version.empty() || state.version != version || !countStart) return false;
  state.attempts += 1;
  writeState(paths, state);
  if (state.attempts <= kToleratedStarts) return false;
  const std::string exe = paths.installedExe();
  const std::string old = exe + ".vanha", broken = exe + ".viallinen";
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(fsPath(old), ec))) return false;  // nothing to go back to
  removeQuietly(broken);
#ifdef _WIN32
  // Windows lets a running program's file be renamed but never replaced, and
  // the failed version is the one running here: it gives up its name, and the
  // previous version takes it at once (put back if it cannot).
  if (renameFile(exe, broken) != 0) {
    logLine("palautus: " + renameError(exe, broken, errno));
    return false;
  }
  if (renameFile(old, exe) != 0) {
    const int err = errno;
    renameFile(broken, exe);
    logLine("palautus: " + renameError(old, exe, err));
    return false;
  }
#else
  // As in the update: a second name first, then one rename over exe.
  Status kept = keepSecondName(exe, broken);
  if (!kept.ok()) {
    logLine("palautus: " + kept.message());
    return false;
  }
  if (renameFile(old, exe) != 0) {
    const int err = errno;
    removeQuietly(broken);
    logLine("palautus: " + renameError(old, exe, err));
    return false;
  }
#endif
  writeState(paths, PendingState{"", 0, version});
  logLine("versio " + version + " ei käynnistynyt, vanha versio palautettu");
  Status started = platform.startProcess(exe, {});
  if (!started.ok()) logLine("palautus: " + started.message());
  return true;
}

void markHealthy(Platform&, const Paths& paths, const std::string& version) {
  const PendingState state = readState(paths);
  if (state.version == version) writeState(paths, PendingState{"", 0, state.skip});
  const std::string exe = paths.installedExe();
  removeQuietly(exe + ".vanha");
  removeQuietly(exe + ".viallinen");
}

UpdateStatus updateStatus(const std::string& version) {
  std::lock_guard<std::mutex> guard(updateLock);
  return UpdateStatus{version, readyVersion};
}

void resetReadyVersion() {
  std::lock_guard<std::mutex> guard(updateLock);
  readyVersion.clear();
}

void updateLoop(Platform& platform, const Paths& paths, const UpdateSettings& settings,
                const std::function<bool(std::chrono::seconds)>& wait) {
  if (settings.version == "dev") return;  // development builds never update
  if (!wait(kFirstCheck)) return;
  for (;;) {
    Status s = checkAndApply(platform, paths, settings);
    if (!s.ok()) logLine("päivitystarkistus: " + s.message());
    if (!wait(kCheckPeriod)) return;
  }
}

void startUpdateTask(Platform& platform, const Paths& paths) {
  const UpdateSettings settings = buildUpdateSettings();
  if (settings.version == "dev") return;
  std::thread([&platform, paths, settings] {
    updateLoop(platform, paths, settings, [](std::chrono::seconds d) {
      std::this_thread::sleep_for(d);
      return true;
    });
  }).detach();
}

}  // namespace nevo
