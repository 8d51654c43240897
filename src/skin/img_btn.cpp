/*
 * Switches a picture control between four state pictures as the mouse, SetEnabled and a timer
 * direct. A change to a state picture goes through preprocess, which cuts it into frames when it
 * is a strip; ShowState and OnTimer then ask PictureFor for the current frame, or the whole state
 * picture where there is none. Show copies the choice into Picture and remembers its address in
 * shown_, so that repeated ticks cost nothing.
 */
#include "skin/img_btn.h"

#include <stdexcept>
#include <string>

#include "platform/message_box.h"
#include "platform/text.h"

namespace orvalis::skin {

TImgBtn::TImgBtn() {
  // One handler serves the four pictures and OnChange tells them apart by address. The handlers
  // capture `this`, so the button must stay where it was built.
  for (ui::TPicture* picture : {&OverPict_, &DownPict_, &UpPict_, &DisPict_}) {
    picture->OnChange = [this](ui::TPicture* sender) { OnChange(sender); };
  }
  OnMouseEnter = [this](ui::TGraphicControl*) { OwnMouseEnter(); };
  OnMouseLeave = [this](ui::TGraphicControl*) { OwnMouseLeave(); };
  FTimer.OnTimer = [this] { OnTimer(); };
  FTimer.SetInterval(Interval_);
  Picture.OnChange = [this](ui::TPicture*) {
    // A change made by anyone but Show means Picture no longer holds what shown_ points to;
    // forgetting it lets the next Show copy again.
    if (!showing_) shown_ = nullptr;
    PictureChanged();
  };
}

void TImgBtn::SetOverPict(const ui::TPicture& picture) {
  OverPict_.Assign(picture);
  preprocess(&picture, FOverFrames);
}
void TImgBtn::SetDownPict(const ui::TPicture& picture) {
  DownPict_.Assign(picture);
  preprocess(&picture, FDownFrames);
}
void TImgBtn::SetUpPict(const ui::TPicture& picture) {
  UpPict_.Assign(picture);
  preprocess(&picture, FUpFrames);
}
void TImgBtn::SetDisPict(const ui::TPicture& picture) {
  DisPict_.Assign(picture);
  preprocess(&picture, FDisFrames);
}

void TImgBtn::OnChange(ui::TPicture* sender) {
  if (sender == &OverPict_) {
    preprocess(sender, FOverFrames);
  } else if (sender == &DownPict_) {
    preprocess(sender, FDownFrames);
  } else if (sender == &UpPict_) {
    preprocess(sender, FUpFrames);
  } else if (sender == &DisPict_) {
    preprocess(sender, FDisFrames);
  } else {
    throw std::runtime_error("Invalid picture!");
  }
}

void TImgBtn::preprocess(const ui::TPicture* picture, FrameList& frames) {
  // shown_ may point into the list cleared next. A new frame could get the same address, and Show
  // would then skip it as already shown.
  shown_ = nullptr;
  frames.clear();
  if (picture == nullptr) return;
  if (picture->Width() == Width() && picture->Height() == Height()) return;
  const ui::TPngImage* strip = picture->Png();
  if (strip == nullptr) return;
  const int64_t stripHeight = static_cast<int64_t>(FramesCount_) * Height();
  // Frames are stacked downwards: a 100 x 30 button with 4 frames needs a strip of 100 x 120.
  if (strip->Width() == Width() && strip->Height() == stripHeight) {
    // Band 0 is frame 0; every later band holds the colour change from the frame before.
    ui::TPngImage frame = *strip;
    frame.Crop(Width(), Height());
    frames.push_back(std::make_unique<ui::TPicture>());
    frames.back()->Assign(frame);
    for (uint32_t k = 1; k < FramesCount_; ++k) {
      for (int r = 0; r < Height(); ++r) {
        uint8_t* out = frame.Row(r);
        const uint8_t* band = strip->Row(static_cast<int>(k) * Height() + r);
        for (int c = 0; c < Width(); ++c) {
          // `frame` carries over from one band to the next, so the changes add up: a byte 0x10 in
          // band 0 with 0x03 and 0x01 in the next bands gives 0x10, 0x13, 0x12. The fourth byte of
          // a pixel keeps its value from band 0.
          for (int s = 0; s < 3; ++s) out[c * 4 + s] ^= band[c * 4 + s];
        }
      }
      frames.push_back(std::make_unique<ui::TPicture>());
      frames.back()->Assign(frame);
    }
    return;
  }
  platform::ShowMessageBox(
      u"Wymiarowości się nie zgadzają w \"" + platform::Utf8ToUtf16(Name) + u"\".",
      platform::Widen(std::to_string(strip->Width()) + "x" + std::to_string(strip->Height()) +
                      "; " + std::to_string(Width()) + "x" + std::to_string(stripHeight)),
      platform::MessageIcon::None);
}

const ui::TPicture& TImgBtn::PictureFor(TImgBtnState state) const {
  const FrameList* frames = nullptr;
  const ui::TPicture* own = nullptr;
  switch (state) {
    case ibsDisabled:
      frames = &FDisFrames, own = &DisPict_;
      break;
    case ibsDown:
      frames = &FDownFrames, own = &DownPict_;
      break;
    case ibsOver:
      frames = &FOverFrames, own = &OverPict_;
      break;
    case ibsUp:
      frames = &FUpFrames, own = &UpPict_;
      break;
  }
  // The list is empty for a picture that is not a strip, and after a change of count it may be
  // shorter than the index allows.
  if (!frames->empty() && FFrameIndex < frames->size()) return *(*frames)[FFrameIndex];
  return *own;
}

void TImgBtn::Show(const ui::TPicture& picture) {
  if (&picture == shown_) return;
  showing_ = true;
  Picture.Assign(picture);
  showing_ = false;
  shown_ = &picture;
}

void TImgBtn::ShowState(TImgBtnState state) {
  FState = state;
  Show(PictureFor(state));
}

void TImgBtn::SetEnabled(bool enabled) {
  FState = enabled ? ibsUp : ibsDisabled;
  Show(enabled ? UpPict_ : DisPict_);
  TImage::SetEnabled(enabled);
  FEnabled = enabled;
}

void TImgBtn::SetFramesCount(uint32_t n) {
  FFrameIndex = 0;
  if (n != 0) {
    FramesCount_ = n;
    // The lists were cut for the old count; the next tick cuts them again.
    FFramesReady = false;
  } else {
    FramesCount_ = 1;
  }
}

void TImgBtn::SetInterval(uint32_t milliseconds) {
  Interval_ = milliseconds;
  FTimer.SetInterval(milliseconds);
}

void TImgBtn::MouseDown(ui::MouseButton button, int x, int y) {
  if (button == ui::MouseButton::Left && FEnabled) {
    ShowState(ibsDown);
    FPressed = true;
  }
  TImage::MouseDown(button, x, y);
}

void TImgBtn::MouseUp(ui::MouseButton button, int x, int y) {
  if (button == ui::MouseButton::Left && FEnabled) ShowState(ibsUp);
  FPressed = false;
  TImage::MouseUp(button, x, y);
}

void TImgBtn::OwnMouseEnter() {
  // While the button is held, entering and leaving change nothing, so it stays in ibsDown until
  // MouseUp.
  if (FEnabled && !FPressed) ShowState(ibsOver);
}

void TImgBtn::OwnMouseLeave() {
  if (FEnabled && !FPressed) ShowState(ibsUp);
}

void TImgBtn::OnTimer() {
  if (!FFramesReady) {
    FFramesReady = true;
    preprocess(&OverPict_, FOverFrames);
    preprocess(&DownPict_, FDownFrames);
    preprocess(&UpPict_, FUpFrames);
    preprocess(&DisPict_, FDisFrames);
  }
  Show(PictureFor(FState));
  // Advancing after the display makes frame 0 the first one shown; 3 frames run 0, 1, 2, 0.
  // SetFramesCount keeps the count above zero, which this division needs.
  FFrameIndex = (FFrameIndex + 1) % FramesCount_;
}

}  // namespace orvalis::skin
