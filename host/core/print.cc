/*
 * Turns the text of a CSS page size into paper measurements in millimetres. The script constant
 * fetches that text from the page; paperFromCssSize lower-cases it, splits it into words and tries
 * lengths first, then paper names with an orientation.
 */
#include "core/print.h"

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace nevo {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Millimetres per unit of the CSS lengths that make sense on paper.
bool lengthMm(const std::string& word, double* mm) {
  struct Unit {
    const char* name;
    double mm;
  };
  static const Unit kUnits[] = {{"mm", 1},         {"cm", 10},       {"q", 0.25},      {"in", 25.4},
                                {"pt", 25.4 / 72}, {"pc", 25.4 / 6}, {"px", 25.4 / 96}};
  char* end = nullptr;
  const double number = std::strtod(word.c_str(), &end);
  if (end == word.c_str()) return false;
  // A bare number leaves an empty unit, which matches nothing, so "210" is refused.
  const std::string unit(end);
  for (const Unit& u : kUnits) {
    if (unit != u.name) continue;
    // The negation refuses NaN along with zero and negatives. The upper bound is 10000 mm whatever
    // the unit, so infinity fails too; "8.5in" gives 215.9.
    if (!(number > 0) || number > 10000 / u.mm) return false;
    *mm = number * u.mm;
    return true;
  }
  return false;
}

bool namedPaper(const std::string& word, PaperMm* paper) {
  struct Named {
    const char* name;
    double width, height;
  };
  // Stored upright, width below height; the landscape swap in paperFromCssSize relies on it.
  static const Named kPapers[] = {{"a5", 148, 210},        {"a4", 210, 297},
                                  {"a3", 297, 420},        {"b5", 176, 250},
                                  {"b4", 250, 353},        {"letter", 215.9, 279.4},
                                  {"legal", 215.9, 355.6}, {"ledger", 279.4, 431.8}};
  for (const Named& n : kPapers) {
    if (word != n.name) continue;
    *paper = PaperMm{n.width, n.height};
    return true;
  }
  return false;
}

}  // namespace

// Each match overwrites size, so the last one wins. Reading cssRules of a sheet from another
// origin throws, and that sheet is passed over.
const char kPageSizeScript[] =
    "(() => { let size = ''; for (const sheet of document.styleSheets) { let rules; "
    "try { rules = sheet.cssRules; } catch (e) { continue; } "
    "for (const rule of rules) if (rule.type === CSSRule.PAGE_RULE && "
    "rule.style.getPropertyValue('size')) size = rule.style.getPropertyValue('size'); } "
    "return size; })()";

Result<PaperMm> paperFromCssSize(const std::string& value) {
  std::istringstream in(lower(value));
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  const Status bad = Status::Error("tuntematon paperikoko \"" + value + "\"");
  if (words.empty() || words.size() > 2) return bad;

  double a = 0, b = 0;
  if (lengthMm(words[0], &a)) {
    if (words.size() == 1) return PaperMm{a, a};
    if (!lengthMm(words[1], &b)) return bad;
    return PaperMm{a, b};
  }
  PaperMm paper;
  std::string orientation;
  bool named = false;
  // Either order works, but each kind may appear once: "a4 a3" is an error, and so is "landscape"
  // alone, while "a4 landscape" gives 297 by 210.
  for (const std::string& w : words) {
    if (w == "portrait" || w == "landscape") {
      if (!orientation.empty()) return bad;
      orientation = w;
    } else if (!named && namedPaper(w, &paper)) {
      named = true;
    } else {
      return bad;
    }
  }
  if (!named) return bad;
  if (orientation == "landscape") return PaperMm{paper.height, paper.width};
  return paper;
}

}  // namespace nevo
