#include "core/icon.h"

#include <png.h>

#include <vector>

#include "core/files.h"
#include "core/path.h"

namespace nevo {
namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

void noFlush(png_structp) {}

void put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}

void put32(std::string& out, unsigned long v) {
  put16(out, static_cast<unsigned>(v & 0xffff));
  put16(out, static_cast<unsigned>((v >> 16) & 0xffff));
}

}  // namespace

std::string PNG(int n) {
  const int frame = n / 16 > 1 ? n / 16 : 1;
  std::vector<png_byte> pixels(static_cast<std::size_t>(n) * n * 3);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      png_byte* p = &pixels[(static_cast<std::size_t>(y) * n + x) * 3];
      const bool edge = x < frame || y < frame || x >= n - frame || y >= n - frame;
      const png_byte grey[3] = {60, 60, 60}, white[3] = {255, 255, 255}, orange[3] = {232, 93, 28};
      const png_byte* c = edge ? grey : (x + y < n - 1 ? white : orange);
      p[0] = c[0];
      p[1] = c[1];
      p[2] = c[2];
    }
  }
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return out;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return std::string();
  }
  png_set_write_fn(png, &out, appendBytes, noFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(n), static_cast<png_uint_32>(n), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < n; ++y) png_write_row(png, &pixels[static_cast<std::size_t>(y) * n * 3]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string ICO(int n) {
  const std::string png = PNG(n);
  std::string out;
  put16(out, 0);  // reserved
  put16(out, 1);  // icon
  put16(out, 1);  // one image
  out += static_cast<char>(n < 256 ? n : 0);
  out += static_cast<char>(n < 256 ? n : 0);
  out += '\0';     // colour count
  out += '\0';     // reserved
  put16(out, 1);   // planes
  put16(out, 32);  // bits per pixel
  put32(out, png.size());
  put32(out, 22);  // the image follows the one directory entry
  return out + png;
}

void setIcon(App& app) {
  const std::string path = joinPath(app.paths.dataDir(), "nevo.ico");
  if (!writeAtomic(path, ICO(64), 0600).ok()) return;
  if (app.w) app.w->setIcon(path);
}

}  // namespace nevo
