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
// How long a new executable gets to answer "--versio" before it is taken for broken.
constexpr std::chrono::milliseconds kVersionAnswerLimit{20000};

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

// Starts exe with the argument "--versio" and requires it to end well within
// limit, having printed exactly version (one line).
Status answersVersion(Platform& platform, const std::string& exe, const std::string& version,
                      std::chrono::milliseconds limit = kVersionAnswerLimit);

// Puts exe + ".uusi" in the place of exe and keeps the old file as
// exe + ".vanha", so that exe runs at every moment: the two names are
// exchanged in one step, or where that cannot be done, the old file gets its
// second name first (a hard link) and the new one is renamed over exe. A
// failure leaves exe as it was and removes the side files. rename works like
// std::rename.
Status swapExecutables(Platform& platform, const std::string& exe,
                       const std::function<int(const char*, const char*)>& rename);

// One check, download and swap; the body of the "paivita" command.
Status checkAndApply(Platform& platform, const Paths& paths,
                     const UpdateSettings& settings = buildUpdateSettings());
// Counts a start of an unconfirmed version and, after too many, puts the
// previous executable back and starts it. True when it did so. A start that
// cannot show the page (countStart false) is not counted.
bool rollbackIfBroken(Platform& platform, const Paths& paths, const std::string& version = kVersion,
                      bool countStart = true);
// Settles what a process killed part way left: a swap whose new file is ready
// is finished (or dropped when the file no longer answers), a rollback that
// had restored the previous version records the skip, and a leftover
// download is removed. Only for the instance's owner, which no other window
// process updates beside.
void finishInterrupted(Platform& platform, const Paths& paths,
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
