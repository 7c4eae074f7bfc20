// Updates of the installed program: the background check, the one-off
// command, the rollback of a version that does not start, and its health mark.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "core/build_config.h"
#include "core/manifest.h"
#include "core/paths.h"
#include "core/status.h"
#include "platform/platform.h"

namespace nevo {

constexpr std::chrono::seconds kFirstCheck{20};
constexpr std::chrono::seconds kCheckPeriod{4 * 60 * 60};
constexpr std::chrono::seconds kCheckDeadline{10 * 60};
constexpr std::int64_t kToleratedStarts = 3;  // the next unconfirmed start rolls back

struct UpdateStatus {
  std::string current;  // the running version
  std::string ready;    // the version staged during this run, or ""
};

// paivitys.json: the staged version not yet confirmed healthy, how often it
// has started unconfirmed, and a version never to install again.
struct PendingState {
  std::string version;
  std::int64_t attempts = 0;
  std::string skip;
};

std::string statePath(const Paths& paths);
// A missing or unreadable file reads as the empty state.
PendingState readState(const Paths& paths);
// Compact JSON through a side file; a failure is ignored.
void writeState(const Paths& paths, const PendingState& state);

// Downloads the manifest's executable into destination and checks its size
// and digest; nothing is left at destination after a failure.
Status download(const UpdateSettings& settings, Deadline deadline, const std::string& destination,
                const Manifest& manifest);

// Moves exe aside to exe + ".vanha" and exe + ".uusi" into its place, putting
// things back when a step fails. rename works like std::rename.
Status swapExecutables(const std::string& exe,
                       const std::function<int(const char*, const char*)>& rename);

// One check, download and swap; the body of the "paivita" command.
Status checkAndApply(Platform& platform, const Paths& paths,
                     const UpdateSettings& settings = buildUpdateSettings());
// Counts a start of an unconfirmed version and, after too many, puts the
// previous executable back and starts it. True when it did so.
bool rollbackIfBroken(Platform& platform, const Paths& paths,
                      const std::string& version = kVersion);
// The running version started healthily (the page's nevoReady).
void markHealthy(Platform& platform, const Paths& paths, const std::string& version = kVersion);
// Read under the update lock.
UpdateStatus updateStatus(const std::string& version = kVersion);
// Forgets the version staged in this process, as at a fresh start.
void resetReadyVersion();

// The background task: after the first wait, a check every period. wait
// returns false to end the task.
void updateLoop(Platform& platform, const Paths& paths, const UpdateSettings& settings,
                const std::function<bool(std::chrono::seconds)>& wait);
// Starts the background check task; a development build never checks.
void startUpdateTask(Platform& platform, const Paths& paths);

}  // namespace nevo
