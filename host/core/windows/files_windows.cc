// Files on Windows: UTF-8 paths become UTF-16 at every call, and a file is
// replaced by MoveFileExW, which renames over an existing name in one step.
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>

#include "core/files.h"

namespace nevo {
namespace {

// A side file's name beside the target: "name.XXXXXXXXXXXX.tmp". Uniqueness,
// not secrecy, is what counts: the name is created exclusively and retried
// when taken.
std::string sideName(const std::string& path) {
  static std::mutex mu;
  static std::mt19937_64 mix{std::random_device{}() ^
                             (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^
                             static_cast<std::uint64_t>(GetTickCount64())};
  std::uint64_t bits;
  {
    std::lock_guard<std::mutex> guard(mu);
    bits = mix();
  }
  static const char kHex[] = "0123456789abcdef";
  std::string name = path + ".";
  for (int i = 0; i < 12; ++i) {
    name += kHex[bits & 15];
    bits >>= 4;
  }
  return name + ".tmp";
}

// The Finnish text of a Windows error: the errno table's where the error has
// an equivalent there, the system's own words otherwise.
std::string windowsErrorText(DWORD code) {
  const int err = errnoFromWindows(code);
  if (err != 0) return systemErrorText(err);
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = n > 0 && text ? narrow(std::wstring(text, n)) : "";
  if (text) LocalFree(text);
  while (!out.empty() &&
         (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  return out.empty() ? "Windows-virhe " + std::to_string(code) : out;
}

Status windowsError(const std::string& op, const std::string& path, DWORD code) {
  return Status::Error(op + " " + path + ": " + windowsErrorText(code));
}

Status writeAll(HANDLE h, const std::string& bytes, const std::string& name) {
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(h, at, chunk, &written, nullptr))
      return windowsError("write", name, GetLastError());
    if (written == 0) return systemError("write", name, EIO);
    at += written;
    left -= written;
  }
  return Status();
}

}  // namespace

std::wstring widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string narrow(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

int errnoFromWindows(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
      return EIO;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
      return EBUSY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    default:
      return 0;
  }
}

Status writeAtomic(const std::string& path, const std::string& bytes, int /*mode*/) {
  // Permission bits have no meaning here: a new file takes the access rules
  // of its folder, which for the data folder under %LOCALAPPDATA% admit its
  // owner alone; a replaced file's rules are those of the folder as well.
  std::string side;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    side = sideName(path);
    // CREATE_NEW refuses any existing name: nothing is ever written through
    // a name this call did not make.
    h = CreateFileW(widen(side).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD err = GetLastError();
      if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS)
        return windowsError("open", side, err);
    }
  }
  if (h == INVALID_HANDLE_VALUE) return systemError("open", side, EEXIST);

  // Until the rename, every failure takes this call's side file away.
  auto abandon = [&](const Status& why) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    DeleteFileW(widen(side).c_str());
    return why;
  };
  Status written = writeAll(h, bytes, side);
  if (!written.ok()) return abandon(written);
  // The data reaches the disk before the name does.
  if (!FlushFileBuffers(h)) return abandon(windowsError("flush", side, GetLastError()));
  const BOOL closed = CloseHandle(h);
  h = INVALID_HANDLE_VALUE;
  if (!closed) return abandon(windowsError("close", side, GetLastError()));
  // One step: a reader sees the old file or the new one. Write-through returns
  // only once the new name is on the disk.
  if (!MoveFileExW(widen(side).c_str(), widen(path).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD err = GetLastError();
    return abandon(Status::Error("rename " + side + " " + path + ": " + windowsErrorText(err)));
  }
  return Status();
}

std::filesystem::path fsPath(const std::string& path) { return std::filesystem::path(widen(path)); }

std::string pathText(const std::filesystem::path& path) { return narrow(path.wstring()); }

std::FILE* openFile(const std::string& path, const char* mode) {
  std::wstring wideMode;
  for (const char* c = mode; *c; ++c) {
    // Handles are not inherited unless a program is started to inherit them.
    if (*c != 'e') wideMode += static_cast<wchar_t>(*c);
  }
  std::FILE* f = _wfopen(widen(path).c_str(), wideMode.c_str());
  return f;
}

int renameFile(const std::string& from, const std::string& to) {
  if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
  const int err = errnoFromWindows(GetLastError());
  errno = err != 0 ? err : EIO;
  return -1;
}

}  // namespace nevo
