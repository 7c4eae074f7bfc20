// What the update needs of the system besides files: running a program for
// its answer, and swapping two names.

// clang-format off
#include <windows.h>  // before the system headers that build on it
// clang-format on
#include <thread>

#include "platform/platform.h"
#include "platform/windows/text.h"

namespace nevo {

Status Platform::runForOutput(const std::string& exe, const std::vector<std::string>& args,
                              std::chrono::milliseconds limit, std::string* output) {
  output->clear();
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
    return Status::Error(errorText("pipe", GetLastError()));
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul;
  si.hStdOutput = writeEnd;
  si.hStdError = nul;
  std::wstring line = commandLine(exe, args);
  PROCESS_INFORMATION pi{};
  const BOOL started = CreateProcessW(widen(exe).c_str(), line.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  const DWORD startError = GetLastError();
  CloseHandle(writeEnd);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!started) {
    CloseHandle(readEnd);
    return Status::Error(errorText(exe, startError));
  }
  CloseHandle(pi.hThread);
  // The pipe is read beside the wait, so that a chatty program never blocks
  // on a full pipe; the reader ends when the program's end closes it.
  std::thread reader([readEnd, output] {
    char buf[512];
    DWORD n = 0;
    while (ReadFile(readEnd, buf, sizeof buf, &n, nullptr) && n > 0) {
      if (output->size() < 4096) output->append(buf, n);
    }
  });
  const DWORD waited = WaitForSingleObject(pi.hProcess, static_cast<DWORD>(limit.count()));
  if (waited != WAIT_OBJECT_0) {
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, INFINITE);
  }
  reader.join();
  CloseHandle(readEnd);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  if (waited != WAIT_OBJECT_0) {
    return Status::Error("ei vastannut " + std::to_string((limit.count() + 999) / 1000) +
                         " sekunnissa");
  }
  if (code != 0) return Status::Error("päättyi koodilla " + std::to_string(code));
  return Status();
}

// Windows has no exchange of two names in one step, and a running program's
// file can be renamed but never replaced. So the names move in three steps
// through a third name, each undone if a later one fails: a leaves, b takes
// its name, and a takes b's.
Status Platform::exchangeFiles(const std::string& a, const std::string& b) {
  const std::wstring wa = widen(a), wb = widen(b), aside = widen(a + ".vaihto");
  DeleteFileW(aside.c_str());
  if (!MoveFileExW(wa.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH))
    return Status::Error(errorText("exchange " + a + " " + b, GetLastError()));
  if (!MoveFileExW(wb.c_str(), wa.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD err = GetLastError();
    MoveFileExW(aside.c_str(), wa.c_str(), MOVEFILE_WRITE_THROUGH);
    return Status::Error(errorText("exchange " + a + " " + b, err));
  }
  if (!MoveFileExW(aside.c_str(), wb.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD err = GetLastError();
    MoveFileExW(wa.c_str(), wb.c_str(), MOVEFILE_WRITE_THROUGH);
    MoveFileExW(aside.c_str(), wa.c_str(), MOVEFILE_WRITE_THROUGH);
    return Status::Error(errorText("exchange " + a + " " + b, err));
  }
  return Status();
}

}  // namespace nevo
