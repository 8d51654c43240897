#pragma once
// A control that shows a picture at its natural size from its top-left corner.

#include "ui/graphic_control.h"
#include "ui/picture.h"

namespace orvalis::ui {

class TImage : public TGraphicControl {
 public:
  TImage();
  // When on, the control takes the size of every picture it is given.
  bool AutoSize = false;
  // The picture shown; assigning to it copies the image and repaints.
  TPicture Picture;

  void Paint() override;

 protected:
  // Picture's change event: resizes (AutoSize) and repaints.
  void PictureChanged();
};

}  // namespace orvalis::ui
