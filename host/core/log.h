// The host's line log: "2026/12/15 14:03:07 message" per event.
#pragma once

#include <ctime>
#include <string>

namespace nevo {

constexpr long kLogRotateBytes = 1048576;  // a larger log moves to nevo.log.vanha at start

// Moves an oversized nevo.log aside and appends to it from now on. When the
// file cannot be opened, lines go to standard error.
void openLog(const std::string& dataDir);
void logLine(const std::string& message);
// The prefix of a line for the given moment, in local time.
std::string logStamp(std::time_t when);
// Closes the file; later lines go to standard error.
void closeLog();

}  // namespace nevo
