/*
 * Puts the program into one user's desktop and takes it out again. install copies the executable
 * first, because the menu entry, the desktop shortcut and the command link all lead to that copy;
 * then it writes the entries, the file type and the default application and refreshes the caches.
 * uninstall asks first and then visits the same places, which the small path helpers give to both
 * sides. The text builders desktopEntry and withDefaultApplication touch no files; their callers
 * do the reading and writing.
 */
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/files.h"
#include "core/icon.h"
#include "core/install.h"
#include "core/path.h"

namespace nevo {
namespace fs = std::filesystem;

namespace {

// Both the file name of the entry and the name written in mimeapps.list; the default finds its
// entry only while the two agree.
constexpr const char* kEntryName = "nevo.desktop";
constexpr const char* kDefaultsSection = "[Default Applications]";

std::string menuEntryPath(const Paths& paths) {
  return joinPath(joinPath(paths.dataHome, "applications"), kEntryName);
}
std::string iconPath(const Paths& paths) { return joinPath(paths.dataDir(), "nevo.png"); }
std::string mimePackagePath(const Paths& paths) {
  return joinPath(joinPath(joinPath(paths.dataHome, "mime"), "packages"), "nevo.xml");
}
std::string mimeappsPath(const Paths& paths) { return joinPath(paths.configHome, "mimeapps.list"); }
std::string linkPath(Platform& platform) {
  return joinPath(joinPath(joinPath(platform.homeDir(), ".local"), "bin"), "nevo");
}

// A value of a desktop entry: backslashes and line breaks escaped.
std::string entryValue(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\r')
      out += "\\r";
    else if (c == ' ' && i == 0)
      out += "\\s";
    else
      out += c;
  }
  return out;
}

std::string trim(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// The type is spelled out here but comes from kMimeType in the entry and in mimeapps.list, so the
// two must stay equal.
const char kMimePackage[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
    "  <mime-type type=\"application/x-nevo-project\">\n"
    "    <comment>Nevo-projekti</comment>\n"
    "    <glob pattern=\"*.nevo\"/>\n"
    "  </mime-type>\n"
    "</mime-info>\n";

// Writes a file and the folders above it; failures are the caller's to ignore.
Status writeWithFolders(const std::string& path, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  return writeAtomic(path, bytes);
}

// The helper programs that refresh the system's caches; either may be missing.
void refreshCaches(Platform& platform, const Paths& paths) {
  platform.runProgram("update-mime-database", {joinPath(paths.dataHome, "mime")});
  platform.runProgram("update-desktop-database", {joinPath(paths.dataHome, "applications")});
}

}  // namespace

// Quotes one argument for an Exec line: a backslash goes before the four characters special inside
// double quotes, and % is doubled because a single one starts a field code. The path /a$b/50%
// becomes "/a\$b/50%%".
std::string execArgument(const std::string& argument) {
  std::string out = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

// Exec values are escaped twice, first as a quoted argument and then as an entry value, since a
// reader undoes them in the opposite order: a$b becomes "a\$b" and then "a\\$b". The %f is added
// after the quoting, so it stays a field code for the opened file.
std::string desktopEntry(const Paths& paths, const std::string& version) {
  const std::string exe = execArgument(paths.installedExe());
  return std::string("[Desktop Entry]\n") +
         "Type=Application\n"
         "Name=Nevo\n"
         "Comment=Nevo-ratasuunnittelu\n"
         "Exec=" +
         entryValue(exe + " %f") + "\n" + "Path=" + entryValue(paths.installDir()) + "\n" +
         "Icon=" + entryValue(iconPath(paths)) + "\n" +
         "Terminal=false\n"
         "Categories=Graphics;\n" +
         "MimeType=" + kMimeType + ";\n" +
         "Actions=poista;\n"
         "X-Nevo-Version=" +
         entryValue(version) +
         "\n"
         "\n"
         "[Desktop Action poista]\n"
         "Name=Poista Nevo\n"
         "Exec=" +
         entryValue(exe + " /poista") + "\n";
}

// Rewrites the text of mimeapps.list line by line with our default set or taken out; lines of
// other types and sections keep their text. Empty input with makeDefault gives just the section
// header and our line.
std::string withDefaultApplication(const std::string& mimeapps, bool makeDefault) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < mimeapps.size()) {
    std::size_t end = mimeapps.find('\n', start);
    if (end == std::string::npos) end = mimeapps.size();
    lines.push_back(mimeapps.substr(start, end - start));
    // Steps over the line break, so "a\nb" and "a\nb\n" both give two lines.
    start = end + 1;
  }
  const std::string ours = std::string(kMimeType) + "=" + kEntryName;
  std::vector<std::string> out;
  bool inSection = false, placed = false;
  for (const std::string& line : lines) {
    const std::string t = trim(line);
    if (!t.empty() && t[0] == '[') {
      inSection = t == kDefaultsSection;
      out.push_back(line);
      // Our line goes right under the first such header; placed keeps a repeated section from
      // getting a second one.
      if (inSection && makeDefault && !placed) {
        out.push_back(ours);
        placed = true;
      }
      continue;
    }
    const std::size_t eq = line.find('=');
    if (inSection && eq != std::string::npos && trim(line.substr(0, eq)) == kMimeType) {
      const std::string value = trim(line.substr(eq + 1));
      // The value may be a list: "nevo.desktop;other.desktop" counts as ours but "nevo.desktop2"
      // does not, hence the semicolon in the prefix.
      const bool isOurs = value == kEntryName || value.rfind(std::string(kEntryName) + ";", 0) == 0;
      // Another program the user chose stays the default on removal.
      if (makeDefault || isOurs) continue;
    }
    out.push_back(line);
  }
  if (makeDefault && !placed) {
    if (!out.empty() && !trim(out.back()).empty()) out.push_back("");
    out.push_back(kDefaultsSection);
    out.push_back(ours);
  }
  std::string text;
  for (const std::string& line : out) text += line + "\n";
  return text;
}

// The menu entry must stay first: setDisplayVersion writes entries[0] unconditionally and treats
// the rest as optional.
std::vector<std::string> shortcuts(Platform& platform, const Paths& paths) {
  std::vector<std::string> list = {menuEntryPath(paths)};
  const std::string desktop = platform.desktopDir();
  if (!desktop.empty()) list.push_back(joinPath(desktop, kEntryName));
  return list;
}

void setDisplayVersion(Platform& platform, const Paths& paths, const std::string& version) {
  const std::string entry = desktopEntry(paths, version);
  const std::vector<std::string> entries = shortcuts(platform, paths);
  writeWithFolders(entries[0], entry);
  // The desktop folder's entry is rewritten only while the user keeps it.
  for (std::size_t i = 1; i < entries.size(); ++i) {
    if (!fs::exists(entries[i]) || !writeAtomic(entries[i], entry).ok()) continue;
    // Desktops start only entries that their owner may execute.
    std::error_code ec;
    fs::permissions(entries[i],
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
  }
}

Result<std::string> install(Platform& platform, const Paths& paths, const std::string& version) {
  std::error_code ec;
  fs::create_directories(paths.installDir(), ec);
  if (ec) return Status::Error("mkdir " + paths.installDir() + ": " + ec.message());
  const std::string exe = paths.installedExe();
  Status copied = copySelf(platform, exe);
  if (!copied.ok()) return copied;

  // Everything else is a convenience: a failure leaves that part out.
  writeAtomic(iconPath(paths), PNG(256), 0600);
  const std::string entry = desktopEntry(paths, version);
  // Creates the desktop folder's entry too, which setDisplayVersion would skip while it is
  // missing; the call below then adds its execute bits.
  for (const std::string& path : shortcuts(platform, paths)) writeWithFolders(path, entry);
  setDisplayVersion(platform, paths, version);

  writeWithFolders(mimePackagePath(paths), kMimePackage);
  Result<std::string> mimeapps = readFile(mimeappsPath(paths));
  writeWithFolders(mimeappsPath(paths),
                   withDefaultApplication(mimeapps.ok() ? mimeapps.value() : "", true));
  refreshCaches(platform, paths);

  // ~/.local/bin/nevo, unless something of the user's own has that name: a
  // file, or a link to anything but this installation, stays as it is.
  const std::string link = linkPath(platform);
  fs::create_directories(fs::path(link).parent_path(), ec);
  // symlink_status looks at the link itself, so even a link whose target is gone counts as taken.
  if (!fs::exists(fs::symlink_status(link, ec))) fs::create_symlink(exe, link, ec);
  return exe;
}

void uninstall(Platform& platform, const Paths& paths) {
  if (!platform.askYesNo(kRemovalQuestion)) return;
  std::error_code ec;
  for (const std::string& path : shortcuts(platform, paths)) fs::remove(path, ec);
  fs::remove(mimePackagePath(paths), ec);
  Result<std::string> mimeapps = readFile(mimeappsPath(paths));
  if (mimeapps.ok())
    writeAtomic(mimeappsPath(paths), withDefaultApplication(mimeapps.value(), false));
  const std::string link = linkPath(platform);
  // install stores the target exactly as installedExe gives it, so comparing the texts recognises
  // our own link.
  if (fs::is_symlink(fs::symlink_status(link, ec)) &&
      fs::read_symlink(link, ec).string() == paths.installedExe()) {
    fs::remove(link, ec);
  }
  // Runs after the files are removed, so that the rebuilt caches no longer list them.
  refreshCaches(platform, paths);
  platform.removeLater({paths.installDir(), paths.dataDir()});
}

}  // namespace nevo
