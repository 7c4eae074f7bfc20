// The printed paper as the page's @page rule asks for it.
#include "core/print.h"

#include <gtest/gtest.h>

namespace nevo {
namespace {

// Units become millimetres through the inch: 612pt is 612 / 72 * 25.4 = 215.9. One length alone
// makes a square, and a paper name stands upright unless "landscape" comes before or after it.
TEST(PaperFromCssSize, LengthsAndPaperNamesGiveMillimetres) {
  const struct {
    const char* css;
    double width, height;
  } cases[] = {
      {"210mm 297mm", 210, 297},
      {"297mm 210mm", 297, 210},
      {"42cm 29.7cm", 420, 297},
      {"8.5in 11in", 215.9, 279.4},
      {"612pt 792pt", 215.9, 279.4},
      {"793.7px 1122.5px", 210, 297},
      {"100mm", 100, 100},
      {"A4", 210, 297},
      {"a4 landscape", 297, 210},
      {"landscape A3", 420, 297},
      {"letter portrait", 215.9, 279.4},
      {"  148mm   210mm ", 148, 210},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.css);
    Result<PaperMm> paper = paperFromCssSize(c.css);
    ASSERT_TRUE(paper.ok()) << paper.status().message();
    // The tolerance takes up the rounding in the pixel case: 1122.5px is 1122.5 / 96 * 25.4 =
    // 296.995, not quite 297.
    EXPECT_NEAR(paper.value().width, c.width, 0.01);
    EXPECT_NEAR(paper.value().height, c.height, 0.01);
  }
}

TEST(PaperFromCssSize, AnythingElseKeepsTheDialogsPaper) {
  for (const char* css :
       {"", "auto", "landscape", "A4 A3", "A4 portrait landscape", "210 297", "210mm 297",
        "0mm 297mm", "-210mm 297mm", "210em 297em", "1e9mm 1mm", "210mm 297mm 1mm", "nanmm 1mm"}) {
    SCOPED_TRACE(css);
    Result<PaperMm> paper = paperFromCssSize(css);
    EXPECT_FALSE(paper.ok());
    // The message quotes the text exactly as given, so an empty size shows as a pair of empty
    // quotes.
    EXPECT_EQ(paper.status().message(), std::string("tuntematon paperikoko \"") + css + "\"");
  }
}

}  // namespace
}  // namespace nevo
