/*
 * Holds an optional image and fires OnChange after each assignment or clearing.
 */
#include "ui/picture.h"

namespace orvalis::ui {

void TPicture::Assign(const TPicture& other) {
  // Assigning a picture to itself fires nothing.
  if (&other == this) return;
  graphic_ = other.graphic_;
  Changed();
}

void TPicture::Assign(TPngImage image) {
  graphic_ = std::move(image);
  Changed();
}

void TPicture::Clear() {
  graphic_.reset();
  Changed();
}

void TPicture::Changed() {
  if (OnChange) OnChange(this);
}

}  // namespace orvalis::ui
