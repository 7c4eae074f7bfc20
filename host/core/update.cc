// Not built yet: no update is ever fetched, staged or rolled back. The
// command fails, the rollback check reports nothing to do.
#include "core/update.h"

#include "core/build_config.h"

namespace nevo {

Status checkAndApply(Platform& platform, const Paths& paths) {
  if (!runningFromInstall(platform, paths)) return Status::Error("ohjelmaa ei ole asennettu");
  return Status::Error("päivitys puuttuu tästä versiosta");
}

bool rollbackIfBroken(Platform&, const Paths&) { return false; }

void markHealthy(Platform&, const Paths&) {}

UpdateStatus updateStatus() { return UpdateStatus{kVersion, ""}; }

void startUpdateTask(Platform&, const Paths&) {}

}  // namespace nevo
