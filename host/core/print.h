// The paper a page asks for when it prints. The web view lays printed pages
// out on the print dialog's paper inside its margins, shrinking whatever is
// wider; a map printed that way loses its scale. So the window reads the size
// of the page's @page rule and gives the dialog that paper with no margins.
#pragma once

#include <string>

#include "core/status.h"

namespace nevo {

struct PaperMm {
  double width = 0;
  double height = 0;
};

// The value of an @page rule's size: two lengths ("210mm 297mm", "8.5in
// 11in"), one length for a square, or a paper name with an optional
// orientation ("A4", "A3 landscape", "portrait letter"). Anything else,
// "auto" among them, is an error: the dialog's own paper is kept then.
Result<PaperMm> paperFromCssSize(const std::string& value);

// A script expression whose value is the size of the page's last @page rule
// that has one, "" when there is none.
extern const char kPageSizeScript[];

}  // namespace nevo
