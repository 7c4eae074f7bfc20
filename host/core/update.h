// Updates of the installed program: the background check, the one-off
// command, the rollback of a version that does not start, and its health mark.
#pragma once

#include <string>

#include "core/paths.h"
#include "core/status.h"
#include "platform/platform.h"

namespace nevo {

struct UpdateStatus {
  std::string current;  // the running version
  std::string ready;    // the version staged during this run, or ""
};

// One check, download and swap; the body of the "paivita" command.
Status checkAndApply(Platform& platform, const Paths& paths);
// Counts a start of an unconfirmed version and, after too many, puts the
// previous executable back and starts it. True when it did so.
bool rollbackIfBroken(Platform& platform, const Paths& paths);
// The running version started healthily (the page's nevoReady).
void markHealthy(Platform& platform, const Paths& paths);
UpdateStatus updateStatus();
// Starts the background check task; a development build never checks.
void startUpdateTask(Platform& platform, const Paths& paths);

}  // namespace nevo
