/*
 * Keeps a list of controls and uses it in both directions: forwards to paint, so later controls
 * cover earlier ones, and backwards to find the control under the pointer. Pointer events first
 * settle which control is hovered, then go to the control found or, for a release, to the one that
 * took the press. The host holds plain pointers, so the controls must outlive its use of them.
 */
#include "ui/control_host.h"

namespace orvalis::ui {

void ControlHost::Add(TGraphicControl* control) { controls_.push_back(control); }

void ControlHost::Paint(cairo_t* cr, const cairo_rectangle_int_t& area) {
  for (TGraphicControl* control : controls_) {
    // Edges are half-open: a control at Left 10 with width 20 does not meet an area starting at x
    // = 30.
    if (!control->Visible || control->Left >= area.x + area.width ||
        control->Top >= area.y + area.height || control->Left + control->Width() <= area.x ||
        control->Top + control->Height() <= area.y) {
      continue;
    }
    control->PaintOnto(cr);
  }
}

cairo_rectangle_int_t ControlHost::AreaToRepaint(const TGraphicControl* control, int width,
                                                 int height) {
  const cairo_rectangle_int_t now = {control->Left, control->Top, control->Width(),
                                     control->Height()};
  cairo_region_t* area = cairo_region_create_rectangle(&now);
  const auto before = painted_.find(control);
  if (before != painted_.end()) cairo_region_union_rectangle(area, &before->second);
  // Asking also records the new place, so the caller has to repaint the result; a second call no
  // longer includes the old place.
  painted_[control] = now;
  const cairo_rectangle_int_t whole = {0, 0, width, height};
  cairo_region_intersect_rectangle(area, &whole);
  cairo_rectangle_int_t extents;
  // The result is one bounding rectangle: a move from x 0 to 10 over to 90 to 100 repaints 0 to
  // 100.
  cairo_region_get_extents(area, &extents);
  cairo_region_destroy(area);
  return extents;
}

void ControlHost::PaintKeyed(cairo_surface_t* canvas, const cairo_rectangle_int_t& area) {
  cairo_t* cr = cairo_create(canvas);
  cairo_rectangle(cr, area.x, area.y, area.width, area.height);
  cairo_clip(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  Paint(cr, area);
  cairo_destroy(cr);
  cairo_surface_flush(canvas);
}

// A disabled control is found too and hides those beneath it; PointerDown then drops the press.
TGraphicControl* ControlHost::ControlAt(int x, int y) const {
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    TGraphicControl* c = *it;
    if (c->Visible && x >= c->Left && y >= c->Top && x < c->Left + c->Width() &&
        y < c->Top + c->Height()) {
      return c;
    }
  }
  return nullptr;
}

void ControlHost::SetHovered(TGraphicControl* control) {
  if (control == hovered_) return;
  if (hovered_ != nullptr) hovered_->MouseLeave();
  hovered_ = control;
  if (hovered_ != nullptr) hovered_->MouseEnter();
}

void ControlHost::PointerMove(int x, int y) { SetHovered(ControlAt(x, y)); }

void ControlHost::PointerDown(MouseButton button, int x, int y) {
  // Hovering is settled first, so a control gets MouseEnter before MouseDown.
  PointerMove(x, y);
  TGraphicControl* target = ControlAt(x, y);
  if (target == nullptr || !target->Enabled()) return;
  TGraphicControl*& captured = pressed_[static_cast<size_t>(button)];
  // A repeated press without a release keeps the first control.
  if (captured == nullptr) captured = target;
  target->MouseDown(button, x - target->Left, y - target->Top);
}

void ControlHost::PointerUp(MouseButton button, int x, int y) {
  TGraphicControl*& captured = pressed_[static_cast<size_t>(button)];
  TGraphicControl* target = captured != nullptr ? captured : ControlAt(x, y);
  const bool releasesPress = captured != nullptr;
  // Cleared before the handlers run, so that an event they cause does not meet the finished press.
  captured = nullptr;
  if (target != nullptr && target->Enabled()) {
    target->MouseUp(button, x - target->Left, y - target->Top);
    // A click needs the release over the control that was pressed. Enabled is asked again because
    // MouseUp may have disabled it.
    if (releasesPress && button == MouseButton::Left && ControlAt(x, y) == target &&
        target->Enabled()) {
      target->Click();
    }
  }
  // The handlers may have moved or hidden controls, so the hovered one is worked out again.
  PointerMove(x, y);
}

void ControlHost::PointerLeave() { SetHovered(nullptr); }

}  // namespace orvalis::ui
