#include "core/update.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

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
  fs::remove(path, ec);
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
  writeAtomic(statePath(paths), value.dump());
}

Status download(const UpdateSettings& settings, Deadline deadline, const std::string& destination,
                const Manifest& manifest) {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr);
  // Made before the transfer so that a leftover from an earlier run is
  // truncated, and removed again on every failure.
  std::FILE* out = std::fopen(destination.c_str(), "wb");
  if (!out) return systemError("open", destination, errno);
  std::int64_t copied = 0;
  Result<HttpReply> reply =
      httpGet(manifest.url, settings, deadline, static_cast<std::size_t>(manifest.size) + 1,
              [&](const char* data, std::size_t n) -> Status {
                if (std::fwrite(data, 1, n, out) != n)
                  return systemError("write", destination, errno);
                EVP_DigestUpdate(digest.get(), data, n);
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
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(digest.get(), sum, &length);
  static const char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += hex[sum[i] >> 4];
    text += hex[sum[i] & 15];
  }
  if (copied != manifest.size || text != lowerAscii(manifest.sha256)) {
    removeQuietly(destination);
    return Status::Error("ladatun tiedoston tarkiste ei täsmää");
  }
  std::error_code ec;
  fs::permissions(destination,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  ec);
  return Status();
}

Status swapExecutables(const std::string& exe,
                       const std::function<int(const char*, const char*)>& rename) {
  const std::string fresh = exe + ".uusi", old = exe + ".vanha";
  removeQuietly(old);
  if (rename(exe.c_str(), old.c_str()) != 0) {
    const int err = errno;
    removeQuietly(fresh);
    return Status::Error("vanhaa versiota ei voitu siirtää: " + renameError(exe, old, err));
  }
  if (rename(fresh.c_str(), exe.c_str()) != 0) {
    const int err = errno;
    rename(old.c_str(), exe.c_str());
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
  s = swapExecutables(exe, [](const char* a, const char* b) { return std::rename(a, b); });
  if (!s.ok()) return s;
  writeState(paths, PendingState{m.version, 0, ""});
  setDisplayVersion(platform, paths, m.version);
  {
    std::lock_guard<std::mutex> guard(updateLock);
    readyVersion = m.version;
  }
  logLine("päivitetty " + settings.version + " -> " + m.version);
  return Status();
}

bool rollbackIfBroken(Platform& platform, const Paths& paths, const std::string& version) {
  PendingState state = readState(paths);
  if (state.version.empty() || state.version != version) return false;
  state.attempts += 1;
  writeState(paths, state);
  if (state.attempts <= kToleratedStarts) return false;
  const std::string exe = paths.installedExe();
  const std::string old = exe + ".vanha", broken = exe + ".viallinen";
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(old, ec))) return false;  // nothing to go back to
  removeQuietly(broken);
  if (std::rename(exe.c_str(), broken.c_str()) != 0) {
    logLine("palautus: " + renameError(exe, broken, errno));
    return false;
  }
  if (std::rename(old.c_str(), exe.c_str()) != 0) {
    const int err = errno;
    std::rename(broken.c_str(), exe.c_str());
    logLine("palautus: " + renameError(old, exe, err));
    return false;
  }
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
