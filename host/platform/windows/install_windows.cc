// Installation and removal on Windows: the uninstall entry and the ".nevo"
// association under HKEY_CURRENT_USER, the Start-menu and desktop shortcuts,
// the removal question and the delayed removal of the folders.
// clang-format off
#include <windows.h>  // before the system headers that build on it
// clang-format on
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/install.h"
#include "core/path.h"
#include "platform/platform.h"
#include "platform/windows/text.h"
#include "platform/windows/windows_platform.h"

namespace nevo {
namespace {

constexpr wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Nevo";
constexpr wchar_t kExtensionKey[] = L"Software\\Classes\\.nevo";
constexpr wchar_t kCommandKey[] = L"Software\\Classes\\Nevo.Project\\shell\\open\\command";
constexpr char kDescription[] = "Nevo-ratasuunnittelu";

// Windows paths: the core joins with "/", the system's own tools want "\".
std::string windowsPath(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

void setText(HKEY key, const wchar_t* name, const std::string& value) {
  const std::wstring wide = widen(value);
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                 static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
}

void setNumber(HKEY key, const wchar_t* name, DWORD value) {
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

HKEY createKey(const wchar_t* path) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

// A shell link written by the shell's own objects, so that no path passes
// through a script or a command line.
void writeShortcut(const std::string& link, const std::string& target, const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(widen(link)).parent_path(), ec);
  IShellLinkW* shell = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&shell))))
    return;
  shell->SetPath(widen(target).c_str());
  shell->SetWorkingDirectory(widen(folder).c_str());
  shell->SetDescription(widen(kDescription).c_str());
  IPersistFile* file = nullptr;
  if (SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    file->Save(widen(link).c_str(), TRUE);
    file->Release();
  }
  shell->Release();
}

// COM for the shell's objects, for as long as one install or removal runs.
struct ComScope {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  ~ComScope() {
    if (SUCCEEDED(hr)) CoUninitialize();
  }
};

}  // namespace

bool Platform::askYesNo(const std::string& question) {
  return MessageBoxW(nullptr, widen(question).c_str(), L"Nevo",
                     MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND) == IDYES;
}

Status Platform::runProgram(const std::string& program, const std::vector<std::string>& args) {
  std::wstring line = commandLine(program, args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &si, &pi))
    return Status::Error(errorText(program, GetLastError()));
  CloseHandle(pi.hThread);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  if (code != 0) return Status::Error(program + ": päättyi virheeseen");
  return Status();
}

// The removal is done by a copy of this program in the temporary folder,
// with the folders as its arguments: no command processor reads them, so no
// character of a folder's name can become a command. The copy waits for this
// process to end and removes the folders; it stays in the temporary folder,
// as a running program cannot delete its own file.
Status Platform::removeLater(const std::vector<std::string>& folders) {
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0 || n > MAX_PATH) return Status::Error(errorText("poisto", GetLastError()));
  // A profile made by hand may lack the folder the system names.
  CreateDirectoryW(temp, nullptr);
  const DWORD pid = GetCurrentProcessId();
  const std::wstring helper = std::wstring(temp) + L"Nevo-poisto-" + std::to_wstring(pid) + L".exe";
  if (!CopyFileW(widen(executablePath()).c_str(), helper.c_str(), FALSE))
    return Status::Error(errorText("poisto", GetLastError()));
  std::vector<std::string> args = {kRemovalCommand, std::to_string(pid)};
  for (const std::string& folder : folders) args.push_back(windowsPath(folder));
  wchar_t system[MAX_PATH];
  const UINT s = GetSystemDirectoryW(system, MAX_PATH);
  if (s == 0 || s >= MAX_PATH) return Status::Error(errorText("poisto", GetLastError()));
  std::wstring line = commandLine(narrow(helper), args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // Started in the system folder, so that no folder being removed is its
  // working folder.
  if (!CreateProcessW(helper.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                      nullptr, system, &si, &pi))
    return Status::Error(errorText("poisto", GetLastError()));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return Status();
}

int finishRemoval(const std::vector<std::string>& args) {
  if (args.size() < 3) return 1;
  const DWORD pid = static_cast<DWORD>(std::strtoul(args[2].c_str(), nullptr, 10));
  if (HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, pid)) {
    WaitForSingleObject(parent, 10000);
    CloseHandle(parent);
  }
  Sleep(2000);
  int failed = 0;
  for (std::size_t i = 3; i < args.size(); ++i) {
    // Only Nevo's own folders: this command removes nothing else.
    if (baseName(windowsPath(args[i])) != "Nevo" || args[i].find('\\') == std::string::npos) {
      ++failed;
      continue;
    }
    const std::filesystem::path folder(widen(args[i]));
    std::error_code ec;
    for (int tries = 0; tries < 10; ++tries) {
      std::filesystem::remove_all(folder, ec);
      if (!std::filesystem::exists(folder, ec)) break;
      Sleep(500);  // a file still open for a moment in an ending program
    }
    if (std::filesystem::exists(folder, ec)) ++failed;
  }
  return failed == 0 ? 0 : 1;
}

std::string Platform::desktopDir() {
  PWSTR path = nullptr;
  std::string out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &path)) && path)
    out = narrow(path);
  if (path) CoTaskMemFree(path);
  return out;
}

std::vector<std::string> shortcuts(Platform& platform, const Paths& paths) {
  (void)paths;
  std::vector<std::string> list = {platform.env("APPDATA") +
                                   "\\Microsoft\\Windows\\Start Menu\\Programs\\Nevo.lnk"};
  const std::string desktop = platform.desktopDir();
  if (!desktop.empty()) list.push_back(desktop + "\\Nevo.lnk");
  return list;
}

void setDisplayVersion(Platform& platform, const Paths& paths, const std::string& version) {
  (void)platform;
  HKEY key = createKey(kUninstallKey);
  if (!key) return;
  const std::string exe = windowsPath(paths.installedExe());
  setText(key, L"DisplayName", "Nevo");
  setText(key, L"DisplayVersion", version);
  setText(key, L"Publisher", "Teskola");
  setText(key, L"DisplayIcon", exe);
  setText(key, L"InstallLocation", windowsPath(paths.installDir()));
  setText(key, L"UninstallString", "\"" + exe + "\" /poista");
  setNumber(key, L"NoModify", 1);
  setNumber(key, L"NoRepair", 1);
  RegCloseKey(key);
}

Result<std::string> install(Platform& platform, const Paths& paths, const std::string& version) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(widen(paths.installDir())), ec);
  if (ec) return Status::Error("mkdir " + paths.installDir() + ": " + ec.message());
  const std::string exe = windowsPath(paths.installedExe());
  Status copied = copySelf(platform, exe);
  if (!copied.ok()) return copied;

  // Everything else is a convenience: a failure leaves that part out.
  {
    ComScope com;
    for (const std::string& link : shortcuts(platform, paths))
      writeShortcut(link, exe, windowsPath(paths.installDir()));
  }
  setDisplayVersion(platform, paths, version);
  if (HKEY key = createKey(kExtensionKey)) {
    setText(key, nullptr, "Nevo.Project");
    RegCloseKey(key);
  }
  if (HKEY key = createKey(kCommandKey)) {
    setText(key, nullptr, "\"" + exe + "\" \"%1\"");
    RegCloseKey(key);
  }
  // Explorer learns of the new association without a new sign-in.
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  return exe;
}

void uninstall(Platform& platform, const Paths& paths) {
  if (!platform.askYesNo(kRemovalQuestion)) return;
  for (const std::string& link : shortcuts(platform, paths)) DeleteFileW(widen(link).c_str());
  // Each key only after its subkeys: a key with subkeys cannot be deleted.
  for (const wchar_t* key :
       {kUninstallKey, kExtensionKey, kCommandKey, L"Software\\Classes\\Nevo.Project\\shell\\open",
        L"Software\\Classes\\Nevo.Project\\shell", L"Software\\Classes\\Nevo.Project"})
    RegDeleteKeyW(HKEY_CURRENT_USER, key);
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  platform.removeLater({windowsPath(paths.installDir()), windowsPath(paths.dataDir())});
}

}  // namespace nevo
