// Text through GDI: the system's own rasteriser, ClearType where the edges are smoothed per
// colour channel. GDI draws into a DIB section that holds a copy of the pixels beneath; the
// result goes back into the cairo surface.

#include "ui/text_drawing.h"

#include <windows.h>

#include <algorithm>
#include <cmath>

#include "platform/windows/private_font_family.h"
#include "platform/windows/system_text.h"
#include "ui/windows/dib_section.h"

namespace orvalis::ui {
namespace {

// `font`, smoothed with `quality`, selected into `dc` while the object lives.
class FontContext {
 public:
  FontContext(HDC dc, const TextFont& font, BYTE quality) : dc_(dc) {
    LOGFONTW description{};
    description.lfHeight = -static_cast<LONG>(std::lround(font.pixels));
    description.lfWeight = FW_NORMAL;
    description.lfCharSet = DEFAULT_CHARSET;
    description.lfOutPrecision = OUT_TT_PRECIS;
    description.lfQuality = quality;
    const std::wstring face = platform::windows::Wide(platform::PrivateFontFamily(font.face));
    face.copy(description.lfFaceName, LF_FACESIZE - 1);
    font_ = CreateFontIndirectW(&description);
    previous_ = SelectObject(dc_, font_);
  }
  ~FontContext() {
    SelectObject(dc_, previous_);
    DeleteObject(font_);
  }
  FontContext(const FontContext&) = delete;
  FontContext& operator=(const FontContext&) = delete;

  SIZE Extent(const std::wstring& text) const {
    SIZE size{0, 0};
    GetTextExtentPoint32W(dc_, text.c_str(), static_cast<int>(text.size()), &size);
    return size;
  }

 private:
  HDC dc_;
  HFONT font_;
  HGDIOBJ previous_;
};

uint32_t Channel(uint32_t pixel, int shift) { return pixel >> shift & 0xFF; }

// `over` laid on `under` with `coverage` (0..255) per channel: the mix of both.
uint32_t Mix(uint32_t under, uint32_t over, uint32_t coverage) {
  uint32_t mixed = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t value =
        (Channel(over, shift) * coverage + Channel(under, shift) * (255 - coverage) + 127) / 255;
    mixed |= value << shift;
  }
  return mixed;
}

}  // namespace

int TextWidth(const TextFont& font, const std::u16string& text) {
  const DibSection scratch(1, 1);
  const FontContext context(scratch.Dc(), font, ANTIALIASED_QUALITY);
  return context.Extent(std::wstring(text.begin(), text.end())).cx;
}

void DrawTextLine(cairo_t* cr, const TextFont& font, uint32_t argb, const std::u16string& text,
                  double x, double y, bool subpixel) {
  cairo_surface_t* target = cairo_get_target(cr);
  if (text.empty() || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return;
  const std::wstring wide(text.begin(), text.end());
  const SIZE size = FontContext(DibSection(1, 1).Dc(), font, ANTIALIASED_QUALITY).Extent(wide);
  // The text's box and the clip in device pixels (the controls only translate).
  double left = x, top = y;
  cairo_user_to_device(cr, &left, &top);
  double clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
  cairo_clip_extents(cr, &clipLeft, &clipTop, &clipRight, &clipBottom);
  cairo_user_to_device(cr, &clipLeft, &clipTop);
  cairo_user_to_device(cr, &clipRight, &clipBottom);
  const int originX = static_cast<int>(std::lround(left));
  const int originY = static_cast<int>(std::lround(top));
  const int x0 = std::max({originX, static_cast<int>(std::ceil(clipLeft)), 0});
  const int y0 = std::max({originY, static_cast<int>(std::ceil(clipTop)), 0});
  const int x1 = std::min({originX + static_cast<int>(size.cx), static_cast<int>(clipRight),
                           cairo_image_surface_get_width(target)});
  const int y1 = std::min({originY + static_cast<int>(size.cy), static_cast<int>(clipBottom),
                           cairo_image_surface_get_height(target)});
  if (x0 >= x1 || y0 >= y1) return;
  const int width = x1 - x0, height = y1 - y0;

  cairo_surface_flush(target);
  unsigned char* data = cairo_image_surface_get_data(target);
  const int stride = cairo_image_surface_get_stride(target);
  const auto row = [&](int line) {
    return reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y0 + line) * stride) + x0;
  };
  const DibSection dib(width, height);
  const FontContext context(dib.Dc(), font, subpixel ? CLEARTYPE_QUALITY : ANTIALIASED_QUALITY);
  uint32_t* bits = dib.Bits();
  const uint32_t alpha = argb >> 24;
  SetBkMode(dib.Dc(), TRANSPARENT);
  if (subpixel) {
    // ClearType over a copy of what lies beneath (opaque), then mixed back by the colour's alpha.
    for (int line = 0; line < height; ++line) {
      std::copy_n(row(line), width, bits + static_cast<ptrdiff_t>(line) * width);
    }
    SetTextColor(dib.Dc(), RGB(Channel(argb, 16), Channel(argb, 8), Channel(argb, 0)));
    TextOutW(dib.Dc(), originX - x0, originY - y0, wide.c_str(), static_cast<int>(wide.size()));
    GdiFlush();
    for (int line = 0; line < height; ++line) {
      uint32_t* out = row(line);
      for (int i = 0; i < width; ++i) {
        const uint32_t drawn = bits[static_cast<ptrdiff_t>(line) * width + i] | 0xFF000000u;
        out[i] = Mix(out[i] | 0xFF000000u, drawn, alpha);
      }
    }
  } else {
    // Grey edges: white text on black gives the coverage, by which the colour is laid over what
    // lies beneath, transparent or not (mixing an opaque colour by coverage × alpha is cairo's
    // premultiplied OVER).
    std::fill_n(bits, static_cast<size_t>(width) * height, 0u);
    SetTextColor(dib.Dc(), RGB(255, 255, 255));
    TextOutW(dib.Dc(), originX - x0, originY - y0, wide.c_str(), static_cast<int>(wide.size()));
    GdiFlush();
    const uint32_t opaque = argb | 0xFF000000u;
    for (int line = 0; line < height; ++line) {
      uint32_t* out = row(line);
      for (int i = 0; i < width; ++i) {
        const uint32_t coverage =
            Channel(bits[static_cast<ptrdiff_t>(line) * width + i], 8) * alpha / 255;
        if (coverage != 0) out[i] = Mix(out[i], opaque, coverage);
      }
    }
  }
  cairo_surface_mark_dirty_rectangle(target, x0, y0, width, height);
}

// GDI's fonts and glyphs are the process's, whichever thread draws: drawing the samples once is
// all there is to prepare.
struct PreparedText::Native {};

PreparedText::PreparedText() = default;

PreparedText::PreparedText(const std::vector<TextSample>& samples) { DrawEachOnce(samples); }

PreparedText::~PreparedText() = default;
PreparedText::PreparedText(PreparedText&&) noexcept = default;
PreparedText& PreparedText::operator=(PreparedText&&) noexcept = default;

void PreparedText::Use() {}

}  // namespace orvalis::ui
