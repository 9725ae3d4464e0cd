// An 8-bit (or 1-, 4-, 24-, 32-bit) device-independent picture in one memory
// block: a 40-byte information header, the palette (blue, green, red, 0 per
// entry) and the pixel rows, bottom row first, each row padded to 4 bytes.
//
// The block is the picture; Draw() copies its rows into a drawable image made
// at the first draw and kept, so a paint costs one row copy and one blit.
#pragma once

#include <QImage>
#include <QRgb>

#include <cstddef>
#include <cstdint>
#include <vector>

class QPainter;

namespace orvane {

class CCeXDib {
 public:
  static constexpr size_t kHeaderSize = 40;

  CCeXDib() = default;
  CCeXDib(const CCeXDib&) = delete;
  CCeXDib& operator=(const CCeXDib&) = delete;

  // A picture of width x height at `bitCount` bits per pixel (1, 4, 8, 24 or
  // 32), pixels and palette zero. False, and the picture empty, when a size is
  // not positive, the depth is not one of those, or the block would be huge.
  bool Create(int width, int height, int bitCount);
  // A copy of `src`'s block (an empty source gives an empty picture).
  bool Clone(const CCeXDib& src);
  void Release();

  // Every palette entry moves `percent` of the way to `colour`:
  // new = (percent * colour + (100 - percent) * old) / 100 per channel.
  void BlendPalette(QRgb colour, int percent);
  void SetPaletteIndex(int index, int r, int g, int b);
  QRgb GetPaletteIndex(int index) const;  // opaque; 0 outside the palette

  // Draws the picture's pixels at (x, y) of `painter`; one picture pixel per
  // device pixel (`dpr` device pixels per unit of the painter).
  void Draw(QPainter& painter, int x, int y, qreal dpr = 1.0);

  bool IsValid() const { return !m_block.empty(); }
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  int GetBitCount() const { return m_bitCount; }
  int GetNumColors() const { return m_numColors; }
  size_t GetStride() const { return m_stride; }
  // Pixel rows, bottom row first; nullptr when empty.
  uint8_t* GetBits();
  const uint8_t* GetBits() const;
  const std::vector<uint8_t>& Block() const { return m_block; }
  // The palette index of pixel (x, row), row 0 being the bottom row (8-bit
  // pictures); -1 outside the picture.
  int PixelIndex(int x, int row) const;

 private:
  size_t PaletteOffset() const { return kHeaderSize; }
  size_t BitsOffset() const { return kHeaderSize + size_t(m_numColors) * 4; }

  std::vector<uint8_t> m_block;
  int m_width = 0;
  int m_height = 0;
  int m_bitCount = 0;
  int m_numColors = 0;
  size_t m_stride = 0;
  QImage m_section;  // made at the first Draw
};

}  // namespace orvane
