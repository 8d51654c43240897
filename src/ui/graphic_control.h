#pragma once
// A non-windowed control: a rectangle of its parent that paints itself into its own canvas and
// receives pointer events from the host that owns the window. Nothing here knows GTK.

#include <functional>
#include <string>

#include "ui/bitmap.h"

namespace orvalis::ui {

enum class MouseButton { Left, Right, Middle };

class TGraphicControl {
 public:
  TGraphicControl() { canvas_.SetSize(Width_, Height_); }
  virtual ~TGraphicControl() = default;
  TGraphicControl(const TGraphicControl&) = delete;
  TGraphicControl& operator=(const TGraphicControl&) = delete;

  int Left = 0;
  int Top = 0;
  int Tag = 0;
  bool Visible = true;
  std::string Name;
  std::string Cursor = "default";

  int Width() const { return Width_; }
  int Height() const { return Height_; }
  void SetBounds(int left, int top, int width, int height);
  void SetSize(int width, int height);
  bool Enabled() const { return Enabled_; }
  virtual void SetEnabled(bool enabled);

  // Draws the control into its canvas; every change that shows calls it. Main thread.
  virtual void Paint() = 0;
  // The control's own surface, Width x Height, ARGB.
  const TBitmap& Canvas() const { return canvas_; }
  // Draws the control at its position onto the window's opaque surface `cr`: its
  // canvas, unless the control draws better straight onto what lies beneath.
  virtual void PaintOnto(cairo_t* cr) const;
  // Asks the host to show the canvas again.
  void Invalidate();
  std::function<void()> OnInvalidate;

  // Pointer events, delivered by the host; coordinates are the control's own.
  virtual void MouseDown(MouseButton button, int x, int y);
  virtual void MouseUp(MouseButton button, int x, int y);
  virtual void Click();
  void MouseEnter();
  void MouseLeave();
  std::function<void(TGraphicControl*)> OnClick;
  std::function<void(TGraphicControl*)> OnMouseEnter;
  std::function<void(TGraphicControl*)> OnMouseLeave;

 protected:
  // A drawing context on the canvas, cleared to transparent; the caller destroys it.
  cairo_t* BeginPaint();
  TBitmap canvas_{TBitmap::Format::Argb32};

 private:
  int Width_ = 0;
  int Height_ = 0;
  bool Enabled_ = true;
};

}  // namespace orvalis::ui
