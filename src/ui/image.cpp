#include "ui/image.h"

namespace orvalis::ui {

TImage::TImage() {
  SetSize(105, 105);
  Picture.OnChange = [this](TPicture*) { PictureChanged(); };
}

void TImage::PictureChanged() {
  // Resized before painting, so the drawing uses the new size; an emptied picture keeps the old
  // one.
  if (AutoSize && Picture.HasGraphic()) SetSize(Picture.Width(), Picture.Height());
  Paint();
  Invalidate();
}

void TImage::Paint() {
  const TPngImage* png = Picture.Png();
  // A picture of the control's size is shown as it is: no copy of it is made.
  if (png != nullptr && !png->Empty() && canvas_.Share(png->Surface())) return;
  cairo_t* cr = BeginPaint();
  if (png != nullptr) png->Draw(cr, 0, 0, png->Width(), png->Height());
  cairo_destroy(cr);
}

}  // namespace orvalis::ui
