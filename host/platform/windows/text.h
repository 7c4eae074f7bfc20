// Text between the core's UTF-8 and the system's UTF-16, command lines, and
// the system's error texts.
#pragma once

#include <string>
#include <vector>

#include "core/files.h"  // widen, narrow

namespace nevo {

// A text the system gave as UTF-16 with a final zero; "" for none.
std::string narrow(const wchar_t* text);

// One argument as the C runtime's command-line parser reads it back:
// quoted when it holds a space, tab or quote or is empty, with the
// backslashes before a quote doubled.
std::wstring quoteArgument(const std::wstring& argument);
// The program and its arguments as one command line.
std::wstring commandLine(const std::string& program, const std::vector<std::string>& args);

// The system's text for an error code, without the final line break.
std::string systemMessage(unsigned long code);
// "what: <system text>".
std::string errorText(const std::string& what, unsigned long code);

}  // namespace nevo
