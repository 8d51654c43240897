#pragma once
// A line of text in one colour and font face.

#include <cstdint>
#include <string>

#include "ui/graphic_control.h"

namespace orvalis::ui {

class TLabel : public TGraphicControl {
 public:
  TLabel() { SetSize(65, 17); }
  void SetCaption(const std::u16string& caption);
  const std::u16string& Caption() const { return caption_; }
  void SetFontName(const std::string& face);
  const std::string& FontName() const { return fontName_; }
  double FontSize = 12.0;
  uint32_t Colour = 0xFFFFFFFF;  // 0xAARRGGBB

  void Paint() override;

 private:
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
