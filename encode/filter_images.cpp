// Raw images: the pixel rows of a BMP (24 or 32 bits per pixel, not compressed) or of an
// uncompressed true-colour TGA, in blocks of whole rows that the copying filters can take.
// 24-bit pixels go through RGB prediction (rows of `stride` bytes, blue-green-red from the
// block's first byte), 32-bit ones through delta over their 4 bytes.
#include "encode/filter_encoder.h"

namespace {


uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

std::vector<FilterBlock> RowBlocks(uint64_t at, uint64_t stride, uint64_t rows, uint32_t pixel) {
  std::vector<FilterBlock> plan;
  if (stride < 3 || stride > kCopyFilterBlock) return plan;
  uint64_t perBlock = kCopyFilterBlock / stride;
  for (uint64_t row = 0; row < rows; row += perBlock) {
    FilterBlock b;
    b.start = at + row * stride;
    b.length = uint32_t((rows - row < perBlock ? rows - row : perBlock) * stride);
    if (b.start + b.length > kMaxFilteredOffset || b.length < 16) break;
    b.filter = pixel == 3 ? kFilterRgbPredict : kFilterDeltaDecode;
    b.channels = pixel == 3 ? uint32_t(stride) : 4;
    plan.push_back(b);
  }
  return plan;
}

std::vector<FilterBlock> BmpPixels(const uint8_t* d, size_t size, uint64_t fileSize) {
  if (size < 54 || d[0] != 'B' || d[1] != 'M' || Le32(d + 14) < 40) return {};
  uint64_t offset = Le32(d + 10);
  int32_t width = int32_t(Le32(d + 18)), height = int32_t(Le32(d + 22));
  uint32_t bits = Le16(d + 28), compression = Le32(d + 30);
  if (width <= 0 || height == 0 || height == INT32_MIN) return {};
  uint64_t rows = uint64_t(height < 0 ? -int64_t(height) : height);
  uint64_t stride;
  if (bits == 24 && compression == 0) stride = (uint64_t(width) * 3 + 3) & ~uint64_t(3);
  else if (bits == 32 && (compression == 0 || compression == 3)) stride = uint64_t(width) * 4;
  else return {};
  if (offset < 54 || offset + stride * rows > fileSize) return {};
  return RowBlocks(offset, stride, rows, bits / 8);
}

// TGA has no signature: a true-colour type without colour map, a sane header, and pixels
// that end at most a footer's worth before the file does.
std::vector<FilterBlock> TgaPixels(const uint8_t* d, size_t size, uint64_t fileSize) {
  if (size < 18 || d[1] != 0 || d[2] != 2) return {};
  uint32_t bits = d[16];
  uint64_t width = Le16(d + 12), height = Le16(d + 14);
  if ((bits != 24 && bits != 32) || width == 0 || height == 0) return {};
  uint64_t offset = 18 + uint64_t(d[0]);
  uint64_t stride = width * (bits / 8);
  uint64_t end = offset + stride * height;
  if (end > fileSize || fileSize - end > 0x10000) return {};
  return RowBlocks(offset, stride, height, bits / 8);
}

}  // namespace

std::vector<FilterBlock> PlanImageFilters(const uint8_t* data, size_t size, uint64_t fileSize) {
  if (fileSize < size) fileSize = size;
  std::vector<FilterBlock> plan = BmpPixels(data, size, fileSize);
  if (plan.empty()) plan = TgaPixels(data, size, fileSize);
  return plan;
}
