// The icon's pixels and their PNG and ICO files; needs nothing but zlib, so
// that the build can also make the executable's icon resource with it.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/icon.h"

namespace nevo {
namespace {

void put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}

void put32(std::string& out, unsigned long v) {
  put16(out, static_cast<unsigned>(v & 0xffff));
  put16(out, static_cast<unsigned>((v >> 16) & 0xffff));
}

void put32BigEndian(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

// A PNG chunk: length, type, data, and the CRC of type and data.
void chunk(std::string& out, const char* type, const std::string& data) {
  put32BigEndian(out, static_cast<std::uint32_t>(data.size()));
  const std::string typed = std::string(type, 4) + data;
  out += typed;
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(typed.data()),
                          static_cast<uInt>(typed.size()));
  put32BigEndian(out, static_cast<std::uint32_t>(crc));
}

// ICO directory header and entries for images whose side lengths and files
// are given, the files following the directory in the same order.
std::string icoFile(const std::vector<int>& sizes, const std::vector<std::string>& images) {
  std::string out;
  put16(out, 0);  // reserved
  put16(out, 1);  // icon
  put16(out, static_cast<unsigned>(images.size()));
  unsigned long offset = 6 + 16 * images.size();
  for (std::size_t i = 0; i < images.size(); ++i) {
    const int n = sizes[i];
    out += static_cast<char>(n < 256 ? n : 0);
    out += static_cast<char>(n < 256 ? n : 0);
    out += '\0';     // colour count
    out += '\0';     // reserved
    put16(out, 1);   // planes
    put16(out, 32);  // bits per pixel
    put32(out, images[i].size());
    put32(out, offset);
    offset += images[i].size();
  }
  for (const std::string& image : images) out += image;
  return out;
}

// The n × n reduction of a picture of side big: each small pixel is the mean
// of the big pixels it covers, partly covered ones by the share they lie inside.
std::vector<unsigned char> reduce(const std::vector<unsigned char>& rgb, int big, int n) {
  std::vector<unsigned char> out(static_cast<std::size_t>(n) * n * 3);
  const double scale = static_cast<double>(big) / n;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      double sum[3] = {0, 0, 0}, area = 0;
      const double x0 = x * scale, x1 = (x + 1) * scale, y0 = y * scale, y1 = (y + 1) * scale;
      for (int by = static_cast<int>(y0); by < big && by < y1; ++by) {
        const double h = std::min<double>(by + 1, y1) - std::max<double>(by, y0);
        for (int bx = static_cast<int>(x0); bx < big && bx < x1; ++bx) {
          const double w = std::min<double>(bx + 1, x1) - std::max<double>(bx, x0);
          const unsigned char* p = &rgb[(static_cast<std::size_t>(by) * big + bx) * 3];
          for (int c = 0; c < 3; ++c) sum[c] += p[c] * w * h;
          area += w * h;
        }
      }
      unsigned char* q = &out[(static_cast<std::size_t>(y) * n + x) * 3];
      for (int c = 0; c < 3; ++c) q[c] = static_cast<unsigned char>(std::lround(sum[c] / area));
    }
  }
  return out;
}

}  // namespace

std::vector<unsigned char> iconPixels(int n) {
  const int frame = n / 16 > 1 ? n / 16 : 1;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(n) * n * 3);
  const unsigned char grey[3] = {60, 60, 60}, white[3] = {255, 255, 255}, orange[3] = {232, 93, 28};
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      unsigned char* p = &pixels[(static_cast<std::size_t>(y) * n + x) * 3];
      const bool edge = x < frame || y < frame || x >= n - frame || y >= n - frame;
      const unsigned char* c = edge ? grey : (x + y < n - 1 ? white : orange);
      p[0] = c[0];
      p[1] = c[1];
      p[2] = c[2];
    }
  }
  return pixels;
}

std::string encodePng(const std::vector<unsigned char>& rgb, int n) {
  // Each row starts with its filter type, 0: the bytes as they are.
  std::string raw;
  const std::size_t row = static_cast<std::size_t>(n) * 3;
  raw.reserve((row + 1) * n);
  for (int y = 0; y < n; ++y) {
    raw += '\0';
    raw.append(reinterpret_cast<const char*>(&rgb[y * row]), row);
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    return std::string();
  }
  packed.resize(packedSize);

  std::string header;
  put32BigEndian(header, static_cast<std::uint32_t>(n));
  put32BigEndian(header, static_cast<std::uint32_t>(n));
  header += '\x08';  // bits per sample
  header += '\x02';  // truecolour
  header += '\0';    // deflate
  header += '\0';    // adaptive filtering
  header += '\0';    // not interlaced
  std::string out("\x89PNG\r\n\x1a\n", 8);
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", "");
  return out;
}

std::string PNG(int n) { return encodePng(iconPixels(n), n); }

std::string ICO(int n) { return icoFile({n}, {PNG(n)}); }

std::string resourceIcon() {
  const int big = 256;
  const std::vector<unsigned char> pixels = iconPixels(big);
  std::vector<int> sizes = {big};
  std::vector<std::string> images = {encodePng(pixels, big)};
  for (const int n : {64, 48, 32, 16}) {
    sizes.push_back(n);
    images.push_back(encodePng(reduce(pixels, big, n), n));
  }
  return icoFile(sizes, images);
}

}  // namespace nevo
