#pragma once
// A picture: holds a graphic (here always a PNG image) or nothing, and tells its owner when it
// changes.

#include <functional>
#include <optional>

#include "ui/png_image.h"

namespace orvalis::ui {

class TPicture {
 public:
  // Copies the other picture's graphic (or its emptiness) and fires OnChange.
  void Assign(const TPicture& other);
  void Assign(TPngImage image);
  void Clear();

  bool HasGraphic() const { return graphic_.has_value(); }
  const TPngImage* Png() const { return graphic_ ? &*graphic_ : nullptr; }
  int Width() const { return graphic_ ? graphic_->Width() : 0; }
  int Height() const { return graphic_ ? graphic_->Height() : 0; }

  // Called after every change, with the picture that changed.
  std::function<void(TPicture* sender)> OnChange;

 private:
  void Changed();
  std::optional<TPngImage> graphic_;
};

}  // namespace orvalis::ui
