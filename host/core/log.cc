/*
 * Appends stamped lines to a single log file shared by the process, with standard error taking
 * over while none is open. openLog and closeLog swap the handle and logLine writes through it, all
 * under one mutex, so a line cannot meet a handle that is being closed. A second openLog closes
 * the first file and replaces it.
 */
#include "core/log.h"

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "core/files.h"
#include "core/path.h"
#include "core/private_folder.h"

namespace nevo {
namespace {

std::mutex logMutex;
std::FILE* logFile = nullptr;

}  // namespace

std::string logStamp(std::time_t when) {
  // std::localtime shares one buffer between callers.
  static std::mutex stampMutex;
  std::tm local{};
  {
    std::lock_guard<std::mutex> guard(stampMutex);
    local = *std::localtime(&when);
  }
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &local);
  return buf;
}

void openLog(const std::string& dataDir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  makePrivateFolder(dataDir);
  const std::string path = joinPath(dataDir, "nevo.log");
  // The log names the user's files: its owner's alone, also a log kept from
  // before (and the older log moved aside with it).
  const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  fs::permissions(fsPath(path), ownerOnly, ec);
  const auto size = fs::file_size(fsPath(path), ec);
  // A missing log leaves ec set and skips the rotation; a log of exactly 1048576 bytes stays.
  if (!ec && size > static_cast<std::uintmax_t>(kLogRotateBytes)) {
    renameFile(path, path + ".vanha");
  }
  std::FILE* f = openFile(path, "ab");
  // A log just created has the mode that opening gave it, so the restriction is repeated.
  if (f) fs::permissions(fsPath(path), ownerOnly, ec);
  std::lock_guard<std::mutex> guard(logMutex);
  if (logFile) std::fclose(logFile);
  logFile = f;
}

void closeLog() {
  std::lock_guard<std::mutex> guard(logMutex);
  if (logFile) std::fclose(logFile);
  logFile = nullptr;
}

void logLine(const std::string& message) {
  const std::string line = logStamp(std::time(nullptr)) + message + "\n";
  std::lock_guard<std::mutex> guard(logMutex);
  std::FILE* out = logFile ? logFile : stderr;
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
}

}  // namespace nevo
