/*
 * Switches the two transfer labels, and the two buttons, together; a label already in the wanted
 * state is not invalidated again.
 */
#include "shell/window_sink.h"

namespace orvalis::shell {

void WindowSink::SetTransferLinesVisible(bool visible) {
  for (ui::TLabel* label : {&c_.sizeLabel, &c_.speedLabel}) {
    if (label->Visible == visible) continue;
    label->Visible = visible;
    label->Invalidate();
  }
}

void WindowSink::SetButtonsEnabled(bool enabled) {
  c_.startButton.SetEnabled(enabled);
  c_.checkButton.SetEnabled(enabled);
}

}  // namespace orvalis::shell
