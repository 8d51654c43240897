#pragma once
// Message boxes as the desktop's own dialogs (GTK's, or MessageBoxW): modal, without a parent
// window, the caption as title, the icon of their kind and OK as the default answer. A box met on a
// worker thread is shown by the main thread while the worker waits for the answer.

#include "platform/message_box.h"

namespace orvalis::ui {

class DialogPresenter final : public platform::MessagePresenter {
 public:
  void Show(const platform::MessageBoxRequest& request) override;
};

}  // namespace orvalis::ui
