#pragma once
// A top-down 32-bit DIB section (BGRA in memory, as cairo's ARGB32 and RGB24 are) with a memory
// device context of its own that it is selected into.

#include <windows.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace orvalis::ui {

class DibSection {
 public:
  // Throws std::runtime_error when the system cannot make it.
  DibSection(int width, int height) : dc_(CreateCompatibleDC(nullptr)) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap_ == nullptr) {
      DeleteDC(dc_);
      throw std::runtime_error("cannot make a picture of " + std::to_string(width) + " × " +
                               std::to_string(height) + " pixels");
    }
    bits_ = static_cast<uint32_t*>(bits);
    previous_ = SelectObject(dc_, bitmap_);
  }
  ~DibSection() {
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  DibSection(const DibSection&) = delete;
  DibSection& operator=(const DibSection&) = delete;

  HDC Dc() const { return dc_; }
  uint32_t* Bits() const { return bits_; }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ previous_;
  uint32_t* bits_ = nullptr;
};

}  // namespace orvalis::ui
