#pragma once
// The skinned button: shows one of four state pictures (normal, pointer over, pressed,
// disabled) and can animate each state from a strip of frames under its own timer.

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/image.h"
#include "ui/timer.h"

namespace orvalis::skin {

enum TImgBtnState { ibsDisabled = 0, ibsDown = 1, ibsOver = 2, ibsUp = 3 };

class TImgBtn : public ui::TImage {
 public:
  TImgBtn();

  // Copy `picture` into the state picture (whose change prepares its frames), then prepare the
  // same frames once more from `picture`.
  void SetOverPict(const ui::TPicture& picture);
  void SetDownPict(const ui::TPicture& picture);
  void SetUpPict(const ui::TPicture& picture);
  void SetDisPict(const ui::TPicture& picture);
  ui::TPicture& OverPict() { return OverPict_; }
  ui::TPicture& DownPict() { return DownPict_; }
  ui::TPicture& UpPict() { return UpPict_; }
  ui::TPicture& DisPict() { return DisPict_; }

  void SetEnabled(bool enabled) override;
  void SetFramesCount(uint32_t n);
  uint32_t FramesCount() const { return FramesCount_; }
  void SetInterval(uint32_t milliseconds);
  uint32_t Interval() const { return Interval_; }
  TImgBtnState State() const { return FState; }
  uint32_t FrameIndex() const { return FFrameIndex; }

  void MouseDown(ui::MouseButton button, int x, int y) override;
  void MouseUp(ui::MouseButton button, int x, int y) override;
  // The timer's tick: prepares the frames once, shows the current frame, advances the index.
  void OnTimer();

  using FrameList = std::vector<std::unique_ptr<ui::TPicture>>;
  // Prepares one frame list from a state picture: empty for a picture of the button's size, cut
  // from a strip of FramesCount frames, or empty after a message box for any other size.
  void preprocess(const ui::TPicture* picture, FrameList& frames);
  // The change event of the four state pictures. Throws "Invalid picture!" for any other sender.
  void OnChange(ui::TPicture* sender);

 private:
  const ui::TPicture& PictureFor(TImgBtnState state) const;
  void Show(const ui::TPicture& picture);
  void ShowState(TImgBtnState state);
  void OwnMouseEnter();
  void OwnMouseLeave();

  ui::TPicture OverPict_, DownPict_, UpPict_, DisPict_;
  bool FPressed = false;
  bool FEnabled = true;
  bool FFramesReady = false;
  ui::TTimer FTimer;
  uint32_t FramesCount_ = 1;
  uint32_t FFrameIndex = 0;
  uint32_t Interval_ = 1000;
  FrameList FOverFrames, FDownFrames, FUpFrames, FDisFrames;
  TImgBtnState FState = ibsUp;
  // The state picture or frame that Picture shows, while nothing else has changed it: the
  // timer shows the current frame on every tick, and showing it again would change nothing.
  const ui::TPicture* shown_ = nullptr;
  bool showing_ = false;
};

}  // namespace orvalis::skin
