/*
 * Keeps a control's canvas in step with its size and passes pointer events to the optional
 * handlers. A new size replaces the canvas, so SetSize paints it again before Invalidate tells the
 * host.
 */
#include "ui/graphic_control.h"

namespace orvalis::ui {

void TGraphicControl::SetBounds(int left, int top, int width, int height) {
  // The position is stored first, so an OnInvalidate handler called from SetSize sees the new
  // place.
  Left = left;
  Top = top;
  SetSize(width, height);
}

void TGraphicControl::SetSize(int width, int height) {
  if (width == Width_ && height == Height_) return;
  Width_ = width;
  Height_ = height;
  canvas_.SetSize(width, height);
  Paint();
  Invalidate();
}

void TGraphicControl::SetEnabled(bool enabled) { Enabled_ = enabled; }

void TGraphicControl::Invalidate() {
  if (OnInvalidate) OnInvalidate();
}

void TGraphicControl::PaintOnto(cairo_t* cr) const {
  cairo_set_source_surface(cr, canvas_.Surface(), Left, Top);
  cairo_paint(cr);
}

cairo_t* TGraphicControl::BeginPaint() {
  cairo_t* cr = cairo_create(canvas_.DrawingSurface());
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  // Back to OVER, or the caller's drawing would go on erasing.
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  return cr;
}

void TGraphicControl::MouseDown(MouseButton, int, int) {}
void TGraphicControl::MouseUp(MouseButton, int, int) {}

void TGraphicControl::Click() {
  if (OnClick) OnClick(this);
}

void TGraphicControl::MouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}

void TGraphicControl::MouseLeave() {
  if (OnMouseLeave) OnMouseLeave(this);
}

}  // namespace orvalis::ui
