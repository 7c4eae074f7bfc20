/*
 * Turns the host's UTF-8 values into what Win32 calls take, and Win32's answers back into UTF-8.
 * commandLine widens each part and passes it through quoteArgument, so that the started program
 * splits the line where the caller did. errorText puts the caller's label before the text
 * systemMessage finds.
 */
#include "platform/windows/text.h"

#include <windows.h>

namespace nevo {

std::string narrow(const wchar_t* text) { return text ? narrow(std::wstring(text)) : ""; }

std::wstring quoteArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return argument;
  std::wstring out = L"\"";
  // Backslashes wait in this count until the next character decides: for a\"b one is waiting at
  // the quote, so 1 * 2 + 1 = 3 are written before it.
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only before a quote.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // The closing quote follows: every backslash before it is doubled.
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

std::wstring commandLine(const std::string& program, const std::vector<std::string>& args) {
  std::wstring line = quoteArgument(widen(program));
  for (const std::string& a : args) line += L" " + quoteArgument(widen(a));
  return line;
}

std::string systemMessage(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n && buffer ? std::wstring(buffer, n) : L"";
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.'))
    text.pop_back();
  // A code without a system text still gives its number.
  if (text.empty()) return "virhe " + std::to_string(code);
  return narrow(text);
}

std::string errorText(const std::string& what, unsigned long code) {
  return what + ": " + systemMessage(code);
}

}  // namespace nevo
