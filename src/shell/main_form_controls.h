#pragma once
// The controls of the launcher's layout, made and set up as the layout says, in layout order.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/window_shape.h"
#include "skin/img_btn.h"
#include "skin/progress_bar.h"
#include "ui/image.h"
#include "ui/label.h"

namespace orvalis::shell {

class MainFormControls {
 public:
  MainFormControls();
  MainFormControls(const MainFormControls&) = delete;
  MainFormControls& operator=(const MainFormControls&) = delete;

  // Every control, in layout order (later ones lie above earlier ones).
  const std::vector<ui::TGraphicControl*>& InOrder() const { return order_; }

  ui::TImage& Image(const std::string& name) const;
  skin::TImgBtn& Button(const std::string& name) const;
  ui::TLabel& Label(const std::string& name) const;
  skin::TALProgressBar& Bar(const std::string& name) const;

  // The controls as the region and the drag mask see them, without the background image.
  std::vector<ControlShape> Shapes() const;

 private:
  ui::TGraphicControl& Named(const std::string& name) const;

  std::vector<std::unique_ptr<ui::TGraphicControl>> owned_;
  std::vector<ui::TGraphicControl*> order_;
  std::map<std::string, ui::TGraphicControl*> byName_;
};

}  // namespace orvalis::shell
