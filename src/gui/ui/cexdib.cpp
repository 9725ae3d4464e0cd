/*
 * Builds the picture block, edits its palette and pixels in place, and blits it through a cached
 * QImage. Create and Clone fill the block and the size fields; Draw copies every row into
 * m_section, flipping the bottom-up rows to top-down. Release empties both, so a picture made
 * after a draw gets a fresh image of its own size.
 */
#include "gui/ui/cexdib.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cstring>

#include "core/util/bytes.h"

namespace orvane {

namespace {

// Larger pictures than this are refused rather than allocated.
constexpr int kMaxSide = 32767;
// 256 MiB for the pixel rows alone.
constexpr size_t kMaxImageBytes = size_t(256) << 20;

int PaletteEntries(int bitCount) {
  switch (bitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

}  // namespace

bool CCeXDib::Create(int width, int height, int bitCount) {
  // Released first, so any refusal below leaves the picture empty.
  Release();
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32) return false;
  // Each row is rounded up to whole 32-bit words: width 5 at 4 bits needs 20 bits, giving 4 bytes;
  // width 3 at 24 bits needs 72 bits, giving 12 bytes.
  const size_t stride = (size_t(width) * size_t(bitCount) + 31) / 32 * 4;
  const size_t imageBytes = stride * size_t(height);
  if (imageBytes > kMaxImageBytes) return false;

  const int numColors = PaletteEntries(bitCount);
  std::array<uint8_t, kHeaderSize> header{};
  StoreLE32<0>(header, uint32_t(kHeaderSize));
  StoreLE32<4>(header, uint32_t(width));
  StoreLE32<8>(header, uint32_t(height));  // positive: rows run bottom-up
  StoreLE32<12>(header, 1u | uint32_t(bitCount) << 16);  // planes, bits per pixel
  StoreLE32<16>(header, 0u);  // no compression
  StoreLE32<20>(header, uint32_t(imageBytes));

  m_block.assign(kHeaderSize + size_t(numColors) * 4 + imageBytes, 0);
  std::memcpy(m_block.data(), header.data(), header.size());
  m_width = width;
  m_height = height;
  m_bitCount = bitCount;
  m_numColors = numColors;
  m_stride = stride;
  return true;
}

bool CCeXDib::Clone(const CCeXDib& src) {
  // Cloning into itself keeps the picture and only reports whether there is one.
  if (&src == this) return IsValid();
  Release();
  if (!src.IsValid()) return false;
  m_block = src.m_block;
  m_width = src.m_width;
  m_height = src.m_height;
  m_bitCount = src.m_bitCount;
  m_numColors = src.m_numColors;
  m_stride = src.m_stride;
  return true;
}

void CCeXDib::Release() {
  m_block.clear();
  m_block.shrink_to_fit();
  m_width = m_height = m_bitCount = m_numColors = 0;
  m_stride = 0;
  // Dropping the cached image makes the next Draw rebuild it at the new size and depth.
  m_section = QImage();
}

void CCeXDib::BlendPalette(QRgb colour, int percent) {
  if (!IsValid()) return;
  const int p = std::clamp(percent, 0, 100);
  // Listed blue, green, red to match each entry's byte order; the fourth byte is left as it is.
  const int channel[3] = {qBlue(colour), qGreen(colour), qRed(colour)};
  uint8_t* entry = m_block.data() + PaletteOffset();
  for (int i = 0; i < m_numColors; ++i, entry += 4) {
    // Integer division truncates: 50 percent of the way from 100 to 200 gives (10000 + 5000) / 100
    // = 150.
    for (int c = 0; c < 3; ++c) entry[c] = uint8_t((p * channel[c] + (100 - p) * entry[c]) / 100);
  }
}

void CCeXDib::SetPaletteIndex(int index, int r, int g, int b) {
  if (index < 0 || index >= m_numColors) return;
  uint8_t* entry = m_block.data() + PaletteOffset() + size_t(index) * 4;
  // Each value is narrowed to a byte, so anything outside 0-255 wraps modulo 256.
  entry[0] = uint8_t(b);
  entry[1] = uint8_t(g);
  entry[2] = uint8_t(r);
  entry[3] = 0;
}

QRgb CCeXDib::GetPaletteIndex(int index) const {
  if (index < 0 || index >= m_numColors) return 0;
  const uint8_t* entry = m_block.data() + PaletteOffset() + size_t(index) * 4;
  return qRgb(entry[2], entry[1], entry[0]);
}

uint8_t* CCeXDib::GetBits() { return IsValid() ? m_block.data() + BitsOffset() : nullptr; }
const uint8_t* CCeXDib::GetBits() const { return IsValid() ? m_block.data() + BitsOffset() : nullptr; }

int CCeXDib::PixelIndex(int x, int row) const {
  if (!IsValid() || m_bitCount != 8 || x < 0 || row < 0 || x >= m_width || row >= m_height) return -1;
  return GetBits()[size_t(row) * m_stride + size_t(x)];
}

void CCeXDib::Draw(QPainter& painter, int x, int y, qreal dpr) {
  if (!IsValid()) return;
  if (m_section.isNull()) {
    QImage::Format format = QImage::Format_Indexed8;  // 4-bit rows are unpacked into it
    // Format_Mono keeps the most significant bit as the leftmost pixel, as the 1-bit rows do, and
    // BGR888 matches the 24-bit rows' blue, green, red byte order.
    if (m_bitCount == 1) format = QImage::Format_Mono;
    if (m_bitCount == 24) format = QImage::Format_BGR888;
    if (m_bitCount == 32) format = QImage::Format_RGB32;
    m_section = QImage(m_width, m_height, format);
    if (m_section.isNull()) return;  // out of memory: nothing drawn
  }
  if (m_numColors > 0) {
    QList<QRgb> table(m_numColors);
    for (int i = 0; i < m_numColors; ++i) table[i] = GetPaletteIndex(i);
    // Rebuilt on every draw so palette edits since the last one show; it is set only when it
    // changed.
    if (m_section.colorTable() != table) m_section.setColorTable(table);
  }
  const uint8_t* bits = GetBits();
  const size_t rowBytes = std::min(m_stride, size_t(m_section.bytesPerLine()));
  for (int row = 0; row < m_height; ++row) {
    const uint8_t* src = bits + size_t(row) * m_stride;
    uchar* dst = m_section.scanLine(m_height - 1 - row);  // the block is bottom-up
    if (m_bitCount == 4) {
      // The high nibble of each byte is the left pixel.
      for (int i = 0; i < m_width; ++i) dst[i] = (i & 1) ? (src[i / 2] & 0x0F) : (src[i / 2] >> 4);
    } else {
      std::memcpy(dst, src, rowBytes);
    }
  }
  // A non-positive dpr counts as 1; at ratio 2 a picture 100 pixels wide covers 50 units.
  m_section.setDevicePixelRatio(dpr > 0 ? dpr : 1.0);
  painter.drawImage(QPointF(x, y), m_section);
}

}  // namespace orvane
