#pragma once
// A line of text in one colour and font face, drawn by the system's text engine.

#include <cstdint>
#include <string>

#include "ui/graphic_control.h"

namespace orvalis::ui {

enum class TAlignment { taLeftJustify, taRightJustify };

class TLabel : public TGraphicControl {
 public:
  TLabel() { SetSize(65, 17); }
  void SetCaption(const std::u16string& caption);
  const std::u16string& Caption() const { return caption_; }
  void SetFontName(const std::string& face);
  const std::string& FontName() const { return fontName_; }
  double FontSize = 12.0;        // character height in pixels
  uint32_t Colour = 0xFFFFFFFF;  // 0xAARRGGBB
  TAlignment Alignment = TAlignment::taLeftJustify;
  // Glyph edges: smoothed per colour channel for an LCD (true) or in grey (false). Per channel
  // needs an opaque surface beneath, so it applies where the label is drawn onto its window;
  // the label's own transparent canvas is always smoothed in grey.
  bool ClearType = true;
  // The label takes the width of its caption whenever caption or font change (set it first).
  bool AutoSize = false;
  // The width the caption takes in the label's font, in pixels.
  int TextWidth() const;

  void Paint() override;
  void PaintOnto(cairo_t* cr) const override;

 private:
  // Draws the caption into `cr`, whose origin is the label's top-left corner.
  void DrawText(cairo_t* cr, bool subpixel) const;
  // Lays the caption out again: the new width when sized to the text, then a repaint.
  void Relayout();

  std::u16string caption_;
  std::string fontName_ = "Sans";
};

// A rectangle filled with one colour.
class TPanel : public TGraphicControl {
 public:
  TPanel() { SetSize(185, 41); }
  uint32_t Colour = 0xFF000000;
  void Paint() override;
};

}  // namespace orvalis::ui
