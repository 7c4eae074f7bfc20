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

#include <filesystem>
#include <string>
#include <vector>

#include "core/install.h"
#include "core/path.h"
#include "platform/platform.h"
#include "platform/windows/text.h"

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

// The folders reach the command processor as environment variables that it
// reads with delayed expansion (!NEVO_POISTO_n!), which happens after the
// command text has been parsed: a quote, "&", "%", "^" or "!" in a folder
// name stays part of the name and can never become a command.
Status Platform::removeLater(const std::vector<std::string>& folders) {
  std::wstring script = L"ping -n 3 127.0.0.1 >nul";
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const std::wstring name = L"NEVO_POISTO_" + std::to_wstring(i + 1);
    if (!SetEnvironmentVariableW(name.c_str(), widen(windowsPath(folders[i])).c_str()))
      return Status::Error(errorText("poisto", GetLastError()));
    script += L" & rmdir /s /q \"!" + name + L"!\"";
  }
  wchar_t system[MAX_PATH];
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return Status::Error(errorText("poisto", GetLastError()));
  const std::wstring cmd = std::wstring(system) + L"\\cmd.exe";
  // /d: no AutoRun commands of the user's; /v:on: delayed expansion.
  std::wstring line = L"\"" + cmd + L"\" /d /v:on /c \"" + script + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi{};
  // Started in the system folder, so that no folder being removed is its
  // working folder.
  if (!CreateProcessW(cmd.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      system, &si, &pi))
    return Status::Error(errorText("cmd.exe", GetLastError()));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return Status();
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
