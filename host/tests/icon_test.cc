/*
 * Reads the icon's PNG and ICO bytes back and checks them against a rule restated here: a grey
 * frame, white towards the upper left, orange on the diagonal and below it. decode turns PNG bytes
 * into a Picture, and colourAt sorts a pixel into a Colour that the tests compare. The ICO tests
 * pick the little-endian directory apart by offset, and the resource test decodes the images it
 * finds there. The last test calls setIcon with a temporary data directory and a fake window, and
 * looks at both the file and the window.
 */
#include "core/icon.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <vector>

#include "tests/support/fake_platform.h"

namespace nevo {
namespace {

// rgb is filled for 8-bit truecolour alone and at() checks no bounds, so format and size must be
// known before a pixel is read.
struct Picture {
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colourType = 0;
  std::vector<png_byte> rgb;  // as stored, 3 bytes a pixel for truecolour
  // Rows follow one another without padding: in a 64-pixel picture, pixel (4, 58) starts at byte
  // (58 * 64 + 4) * 3 = 11148.
  const png_byte* at(int x, int y) const {
    return &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
  }
};

Picture decode(const std::string& bytes) {
  Picture p;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  struct Source {
    const std::string* bytes;
    std::size_t at;
  } source{&bytes, 0};
  // libpng pulls its input through this callback. png_error does not return, so a request past the
  // end of the string is stopped before the copy.
  png_set_read_fn(png, &source, [](png_structp s, png_bytep out, png_size_t n) {
    auto* src = static_cast<Source*>(png_get_io_ptr(s));
    if (src->at + n > src->bytes->size()) png_error(s, "short");
    std::memcpy(out, src->bytes->data() + src->at, n);
    src->at += n;
  });
  png_read_info(png, info);
  p.width = png_get_image_width(png, info);
  p.height = png_get_image_height(png, info);
  p.bitDepth = png_get_bit_depth(png, info);
  p.colourType = png_get_color_type(png, info);
  // Another format leaves rgb empty, and the caller sees why in colourType and bitDepth.
  if (p.colourType == PNG_COLOR_TYPE_RGB && p.bitDepth == 8) {
    p.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
    for (png_uint_32 y = 0; y < p.height; ++y) png_read_row(png, &p.rgb[y * p.width * 3], nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return p;
}

enum Colour { kFrame, kWhite, kOrange, kOther };

// The match is exact, so a pixel averaged from two of the colours comes out as kOther; the
// resource test counts on that.
Colour colourAt(const Picture& p, int x, int y) {
  const png_byte* c = p.at(x, y);
  if (c[0] == 60 && c[1] == 60 && c[2] == 60) return kFrame;
  if (c[0] == 255 && c[1] == 255 && c[2] == 255) return kWhite;
  if (c[0] == 232 && c[1] == 93 && c[2] == 28) return kOrange;
  return kOther;
}

TEST(Icon, FrameWidthAndDiagonalFollowTheSize) {
  for (int n : {1, 2, 15, 16, 31, 32, 48, 64, 256}) {
    SCOPED_TRACE(n);
    const Picture p = decode(PNG(n));
    ASSERT_EQ(p.width, static_cast<png_uint_32>(n));
    ASSERT_EQ(p.height, static_cast<png_uint_32>(n));
    EXPECT_EQ(p.bitDepth, 8);
    ASSERT_EQ(p.colourType, PNG_COLOR_TYPE_RGB);
    // A sixteenth of the side, rounded down but at least one pixel: 15, 16 and 31 give 1, 32 gives
    // 2, 48 gives 3 and 256 gives 16. At sizes 1 and 2 the frame covers the whole picture.
    const int b = n / 16 > 1 ? n / 16 : 1;
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        const bool edge = x < b || y < b || x >= n - b || y >= n - b;
        // The diagonal itself, x + y == n - 1, belongs to the orange half.
        const Colour want = edge ? kFrame : (x + y < n - 1 ? kWhite : kOrange);
        ASSERT_EQ(colourAt(p, x, y), want) << "pixel " << x << "," << y;
      }
    }
  }
}

// Fixed coordinates on both sides of a border, free of the formula above: at 64 the frame ends
// with column 3, at 256 with column 15.
TEST(Icon, NamedPixelsAndFrames) {
  const Picture p64 = decode(PNG(64));
  EXPECT_EQ(colourAt(p64, 4, 58), kWhite);   // 4 + 58 = 62 < 63
  EXPECT_EQ(colourAt(p64, 5, 58), kOrange);  // on the diagonal
  EXPECT_EQ(colourAt(p64, 3, 30), kFrame);
  EXPECT_EQ(colourAt(p64, 4, 30), kWhite);
  const Picture p16 = decode(PNG(16));
  EXPECT_EQ(colourAt(p16, 0, 5), kFrame);
  EXPECT_EQ(colourAt(p16, 1, 5), kWhite);
  const Picture p256 = decode(PNG(256));
  EXPECT_EQ(colourAt(p256, 15, 100), kFrame);
  EXPECT_EQ(colourAt(p256, 16, 100), kWhite);
}

TEST(Icon, IcoWrapsThePngWithOneDirectoryEntry) {
  for (int n : {16, 64, 255, 256}) {
    SCOPED_TRACE(n);
    const std::string png = PNG(n);
    const std::string ico = ICO(n);
    // 22 is the 6-byte header plus one 16-byte directory entry.
    ASSERT_EQ(ico.size(), png.size() + 22);
    // Without the unsigned cast, bytes from 0x80 up could turn negative and spoil the sums below.
    auto byte = [&](int i) { return static_cast<unsigned char>(ico[i]); };
    auto u16 = [&](int i) { return byte(i) | byte(i + 1) << 8; };
    auto u32 = [&](int i) {
      return static_cast<std::size_t>(u16(i)) | static_cast<std::size_t>(u16(i + 2)) << 16;
    };
    EXPECT_EQ(u16(0), 0);
    EXPECT_EQ(u16(2), 1);
    EXPECT_EQ(u16(4), 1);
    // Width and height have one byte each, so 256 is stored as 0.
    EXPECT_EQ(byte(6), n < 256 ? n : 0);
    EXPECT_EQ(byte(7), n < 256 ? n : 0);
    EXPECT_EQ(byte(8), 0);
    EXPECT_EQ(byte(9), 0);
    EXPECT_EQ(u16(10), 1);
    EXPECT_EQ(u16(12), 32);
    EXPECT_EQ(u32(14), png.size());
    EXPECT_EQ(u32(18), 22u);
    EXPECT_EQ(ico.substr(22), png);
  }
}

TEST(Icon, ResourceGroupHoldsTheBigImageAndItsReductions) {
  const std::string ico = resourceIcon();
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(ico.at(i)); };
  auto u16 = [&](std::size_t i) { return byte(i) | byte(i + 1) << 8; };
  auto u32 = [&](std::size_t i) {
    return static_cast<std::size_t>(u16(i)) | static_cast<std::size_t>(u16(i + 2)) << 16;
  };
  ASSERT_EQ(u16(2), 1);
  ASSERT_EQ(u16(4), 5);
  const int sizes[] = {256, 64, 48, 32, 16};
  // The first image follows the header and five entries, at 6 + 80 = 86. Each later one must start
  // where the one before it ended.
  std::size_t expectedOffset = 6 + 5 * 16;
  for (int i = 0; i < 5; ++i) {
    const int n = sizes[i];
    SCOPED_TRACE(n);
    const std::size_t entry = 6 + 16 * static_cast<std::size_t>(i);
    EXPECT_EQ(byte(entry), n < 256 ? n : 0);
    EXPECT_EQ(byte(entry + 1), n < 256 ? n : 0);
    EXPECT_EQ(u16(entry + 4), 1);
    EXPECT_EQ(u16(entry + 6), 32);
    ASSERT_EQ(u32(entry + 12), expectedOffset);
    const std::string image = ico.substr(expectedOffset, u32(entry + 8));
    expectedOffset += image.size();
    if (n == 256) {
      EXPECT_EQ(image, PNG(256));
    }
    const Picture p = decode(image);
    ASSERT_EQ(p.width, static_cast<png_uint_32>(n));
    ASSERT_EQ(p.colourType, PNG_COLOR_TYPE_RGB);
    // Corners lie in the frame, the upper left inside it is white and the
    // lower right orange, at every size.
    EXPECT_EQ(colourAt(p, 0, 0), kFrame);
    EXPECT_EQ(colourAt(p, n - 1, n - 1), kFrame);
    EXPECT_EQ(colourAt(p, n / 4, n / 4), kWhite);
    EXPECT_EQ(colourAt(p, n * 3 / 4, n * 3 / 4), kOrange);
  }
  // Nothing may follow the last image.
  EXPECT_EQ(expectedOffset, ico.size());
  // Reduced, not drawn anew: the 48-pixel image averages across the diagonal,
  // where a drawing at its own size has only the three colours.
  const Picture p48 = decode(ico.substr(u32(6 + 2 * 16 + 12), u32(6 + 2 * 16 + 8)));
  int blended = 0;
  // x and 47 - x add up to n - 1, so this walks the diagonal from corner to corner.
  for (int x = 0; x < 48; ++x) blended += colourAt(p48, x, 47 - x) == kOther;
  EXPECT_GT(blended, 0);
}

TEST(Icon, SetIconWritesTheFileAndKeepsTheDefaultWhenItCannot) {
  TempDir dir;
  App app;
  FakeWindow window;
  app.w = &window;
  app.paths.dataHome = dir.path();
  setIcon(app);
  EXPECT_EQ(getFile(dir / "Nevo/nevo.ico"), ICO(64));
  EXPECT_EQ(window.icon, dir / "Nevo/nevo.ico");

  // The data directory is a file: nothing can be written there.
  FakeWindow other;
  // A fresh window, because the first already holds an icon and would hide whether this call set
  // one.
  app.w = &other;
  putFile(dir / "tiedosto", "");
  app.paths.dataHome = dir / "tiedosto";
  setIcon(app);
  EXPECT_EQ(other.icon, "");
}

}  // namespace
}  // namespace nevo
