/*
 * Shows a message request as a native Windows message box with an OK button, run on the main
 * thread.
 */
#include "ui/dialog_presenter.h"

#include <windows.h>

#include "platform/main_thread.h"

namespace orvalis::ui {
namespace {

UINT IconOf(platform::MessageIcon icon) {
  switch (icon) {
    case platform::MessageIcon::Error:
      return MB_ICONERROR;
    case platform::MessageIcon::Warning:
      return MB_ICONWARNING;
    case platform::MessageIcon::Information:
      return MB_ICONINFORMATION;
    case platform::MessageIcon::None:
      break;
  }
  // Zero adds no icon flag to the style.
  return 0;
}

}  // namespace

void DialogPresenter::Show(const platform::MessageBoxRequest& request) {
  const std::wstring text(request.text.begin(), request.text.end());
  const std::wstring caption(request.caption.begin(), request.caption.end());
  // Shown by the main thread, whose windows the box's own loop keeps serving meanwhile.
  platform::Synchronize([&] {
    // The box has no owner window, so MB_TASKMODAL is what disables the thread's other top-level
    // windows while it is open.
    MessageBoxW(nullptr, text.c_str(), caption.c_str(),
                MB_OK | MB_TASKMODAL | MB_SETFOREGROUND | IconOf(request.icon));
  });
}

}  // namespace orvalis::ui
