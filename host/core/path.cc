/*
 * Works on paths as text, so links and the existence of files play no part. Both cleaners share
 * cleanElements, which keeps the elements on a stack; the Windows one first turns slashes around
 * and sets the volume aside, so that ".." cannot remove it. The extension and base name functions
 * accept either separator on every system, while joinPath and cleanPath follow the system built
 * for.
 */
#include "core/path.h"

#include <vector>

namespace nevo {

namespace {

// The lexical cleaning of the part of a path after any volume name.
std::string cleanElements(const std::string& path, char separator) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == separator;
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find(separator, i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." removes the element before it unless that is itself an unresolved "..". With
      // nothing to remove it stays in a relative path and vanishes at the root: "a/../../b" gives
      // "../b", "/../a" gives "/a".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? std::string(1, separator) : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += separator;
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::string cleanPosixPath(const std::string& path) { return cleanElements(path, '/'); }

std::string cleanWindowsPath(const std::string& path) {
  std::string p = path;
  for (char& c : p)
    if (c == '/') c = '\\';
  // The volume: a drive letter and colon, or "\\server\share" of a network path.
  std::size_t volume = 0;
  if (p.size() >= 2 && p[1] == ':' && isLetter(p[0])) {
    volume = 2;
  } else if (p.size() > 2 && p[0] == '\\' && p[1] == '\\' && p[2] != '\\') {
    const std::size_t server = p.find('\\', 2);
    // Without a share there is no volume, and "\\server" is cleaned as a rooted path to "\server".
    if (server != std::string::npos && server + 1 < p.size() && p[server + 1] != '\\') {
      const std::size_t share = p.find('\\', server + 1);
      volume = share == std::string::npos ? p.size() : share;
    }
  }
  const std::string rest = p.substr(volume);
  // "C:" alone names the drive's current folder: "C:.".
  if (volume > 0 && rest.empty()) return p.substr(0, volume) + (p[0] == '\\' ? "" : ".");
  return p.substr(0, volume) + cleanElements(rest, '\\');
}

std::string cleanPath(const std::string& path) {
#ifdef _WIN32
  return cleanWindowsPath(path);
#else
  return cleanPosixPath(path);
#endif
}

std::string extensionOf(const std::string& path) {
  // Searching from the end, "a.tar.GZ" gives ".gz" and "dir.d/file" stops at the slash with "".
  for (std::size_t i = path.size(); i-- > 0;) {
    if (path[i] == '/' || path[i] == '\\') return "";
    if (path[i] == '.') return lowerAscii(path.substr(i));
  }
  return "";
}

std::string baseName(const std::string& path) {
  std::size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

std::string joinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
#ifdef _WIN32
  if (a.back() == '/' || a.back() == '\\') return a + b;
  return a + "\\" + b;
#else
  if (a.back() == '/') return a + b;
  return a + "/" + b;
#endif
}

std::string lowerAscii(std::string text) {
  // Independent of the locale, unlike std::tolower.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace nevo
