// Lexical path handling: no file-system lookups.
#pragma once

#include <string>

namespace nevo {

// Collapses repeated separators, drops "." elements and resolves ".." against
// the element before it; "" becomes ".". A ".." at the root stays at the root.
// By the rules of the system the host is built for: on Windows both "/" and
// "\" separate, the result uses "\", and a volume ("C:", "\\server\share")
// stays in front.
std::string cleanPath(const std::string& path);
// The same by the rules of one system, whichever the host runs on.
std::string cleanPosixPath(const std::string& path);
std::string cleanWindowsPath(const std::string& path);

// The text from the last "." to the end, lower-cased, provided no "/" or "\"
// follows that "."; otherwise "".
std::string extensionOf(const std::string& path);

// The last element of a path ("" for a path ending in a separator).
std::string baseName(const std::string& path);

// Joins with the system's separator ("/", on Windows "\") unless a is empty
// or already ends in a separator.
std::string joinPath(const std::string& a, const std::string& b);

// ASCII letters lowered; other bytes unchanged.
std::string lowerAscii(std::string text);

}  // namespace nevo
