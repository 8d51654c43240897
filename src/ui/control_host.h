#pragma once
// Hosts graphic controls for a window: paints them in order into one surface and routes pointer
// events to the topmost enabled control under the pointer, the way a desktop toolkit does (the
// control a mouse button went down on receives that button's release, whatever the other
// buttons do meanwhile; a left release over it is a click).

#include <cairo.h>

#include <array>
#include <map>
#include <vector>

#include "ui/graphic_control.h"

namespace orvalis::ui {

class ControlHost {
 public:
  // Controls are not owned; later ones lie on top of earlier ones.
  void Add(TGraphicControl* control);
  // Draws every visible control that meets `area` into `cr`, each at its position, as its
  // canvas holds it (a control paints its canvas whenever it changes).
  void Paint(cairo_t* cr, const cairo_rectangle_int_t& area);
  // Paints `area` of a keyed window's `canvas` again: pure white (the key) where no control
  // paints, the controls above it.
  void PaintKeyed(cairo_surface_t* canvas, const cairo_rectangle_int_t& area);

  // The area of a window of width × height to paint again after `control` changed: where it is
  // now, and where it was when last asked (a control that moved or shrank is cleared there
  // too). Empty (zero size) when none of it lies in the window.
  cairo_rectangle_int_t AreaToRepaint(const TGraphicControl* control, int width, int height);

  void PointerMove(int x, int y);
  void PointerDown(MouseButton button, int x, int y);
  void PointerUp(MouseButton button, int x, int y);
  // The pointer left the window.
  void PointerLeave();

 private:
  TGraphicControl* ControlAt(int x, int y) const;
  void SetHovered(TGraphicControl* control);

  std::vector<TGraphicControl*> controls_;
  TGraphicControl* hovered_ = nullptr;
  // For each mouse button, the control it went down on: it receives that button's release.
  std::array<TGraphicControl*, 3> pressed_{};
  // Where each control was when its area was last repainted.
  std::map<const TGraphicControl*, cairo_rectangle_int_t> painted_;
};

}  // namespace orvalis::ui
