// Draws the add-on's icon, a television whose screen shows a recording dot, into a 256x256 RGBA
// PNG file. The build runs it, so the package's picture is made from this source alone.
// Usage: make_icon OUTPUT.png
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 256;
constexpr int kSamples = 4;  // per pixel and axis, so that edges are smooth

struct Colour {
  double red, green, blue, alpha;
};

// How far the point lies outside a rectangle with rounded corners (negative inside).
double roundedRectDistance(double x, double y, double left, double top, double right, double bottom,
                           double radius) {
  const double centreX = (left + right) / 2;
  const double centreY = (top + bottom) / 2;
  const double dx = std::abs(x - centreX) - ((right - left) / 2 - radius);
  const double dy = std::abs(y - centreY) - ((bottom - top) / 2 - radius);
  const double outside = std::hypot(std::max(dx, 0.0), std::max(dy, 0.0));
  return outside + std::min(std::max(dx, dy), 0.0) - radius;
}

// The picture at one point: each shape painted over the ones before it.
Colour paint(double x, double y) {
  Colour colour{0, 0, 0, 0};
  auto over = [&colour](Colour top) {
    const double alpha = top.alpha + colour.alpha * (1 - top.alpha);
    if (alpha > 0) {
      auto mix = [&](double upper, double lower) {
        return (upper * top.alpha + lower * colour.alpha * (1 - top.alpha)) / alpha;
      };
      colour = {mix(top.red, colour.red), mix(top.green, colour.green), mix(top.blue, colour.blue),
                alpha};
    }
  };
  if (roundedRectDistance(x, y, 8, 8, 248, 248, 44) <= 0) {
    const double shade = y / kSize;  // a blue that darkens downwards
    over({0.10 - 0.05 * shade, 0.45 - 0.20 * shade, 0.75 - 0.25 * shade, 1});
  }
  const Colour white{0.96, 0.97, 0.98, 1};
  const double screen = roundedRectDistance(x, y, 44, 60, 212, 180, 18);
  if (screen <= 0 && screen > -12) {
    over(white);  // the set's frame
  }
  if (std::hypot(x - 128, y - 120) <= 28) {
    over({0.90, 0.18, 0.16, 1});  // the recording dot
  }
  if (roundedRectDistance(x, y, 96, 196, 160, 208, 6) <= 0 ||
      roundedRectDistance(x, y, 122, 178, 134, 200, 0) <= 0) {
    over(white);  // the stand
  }
  return colour;
}

void appendBigEndian(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((value >> shift) & 0xff));
  }
}

// One PNG chunk: length, type, data and the CRC of type and data.
void appendChunk(std::string& out, const char* type, const std::string& data) {
  appendBigEndian(out, static_cast<uint32_t>(data.size()));
  const std::string typed = std::string(type, 4) + data;
  out += typed;
  appendBigEndian(out, static_cast<uint32_t>(
                           crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icon OUTPUT.png\n");
    return 2;
  }
  // Rows of RGBA pixels, each led by filter type 0 (none).
  std::vector<unsigned char> rows;
  rows.reserve(kSize * (1 + 4 * kSize));
  for (int row = 0; row < kSize; ++row) {
    rows.push_back(0);
    for (int column = 0; column < kSize; ++column) {
      std::array<double, 4> sum{};
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const Colour c = paint(column + (sx + 0.5) / kSamples, row + (sy + 0.5) / kSamples);
          sum[0] += c.red * c.alpha;
          sum[1] += c.green * c.alpha;
          sum[2] += c.blue * c.alpha;
          sum[3] += c.alpha;
        }
      }
      const double alpha = sum[3] / (kSamples * kSamples);
      for (int channel = 0; channel < 3; ++channel) {
        const double value = sum[3] > 0 ? sum[channel] / sum[3] : 0;
        rows.push_back(static_cast<unsigned char>(std::lround(value * 255)));
      }
      rows.push_back(static_cast<unsigned char>(std::lround(alpha * 255)));
    }
  }

  uLongf packedSize = compressBound(rows.size());
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, rows.data(), rows.size(),
                Z_BEST_COMPRESSION) != Z_OK) {
    std::fprintf(stderr, "make_icon: compressing the pixels failed\n");
    return 1;
  }
  packed.resize(packedSize);

  std::string header;
  appendBigEndian(header, kSize);
  appendBigEndian(header, kSize);
  header +=
      std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
  std::string png("\x89PNG\r\n\x1a\n", 8);
  appendChunk(png, "IHDR", header);
  appendChunk(png, "IDAT", packed);
  appendChunk(png, "IEND", "");

  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file.write(png.data(), static_cast<std::streamsize>(png.size()));
  file.close();
  if (!file) {
    std::fprintf(stderr, "make_icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
