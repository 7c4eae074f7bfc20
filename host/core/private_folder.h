// Nevo's data folder holds the log, the autosave and the update state, and
// while the window runs nothing in it is for other users to read.
#pragma once

#include <string>

namespace nevo {

// Makes dir and whichever of its parents are missing, each readable, writable
// and searchable by its owner only, whatever the umask; an existing dir that
// lets its group or others in is narrowed to its owner. Errors are ignored:
// whatever then fails to be written there says why.
void makePrivateFolder(const std::string& dir);

}  // namespace nevo
