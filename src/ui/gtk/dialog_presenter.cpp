/*
 * Turns a message box request into a modal GTK dialog. The texts are converted to UTF-8 on the
 * calling thread, and the dialog is built, run and destroyed inside one Synchronize call.
 */
#include "ui/dialog_presenter.h"

#include <gtk/gtk.h>

#include "platform/main_thread.h"
#include "platform/text.h"

namespace orvalis::ui {
namespace {

GtkMessageType TypeOf(platform::MessageIcon icon) {
  switch (icon) {
    case platform::MessageIcon::Error:
      return GTK_MESSAGE_ERROR;
    case platform::MessageIcon::Warning:
      return GTK_MESSAGE_WARNING;
    case platform::MessageIcon::Information:
      return GTK_MESSAGE_INFO;
    case platform::MessageIcon::None:
      break;
  }
  return GTK_MESSAGE_OTHER;
}

}  // namespace

void DialogPresenter::Show(const platform::MessageBoxRequest& request) {
  const std::string text = platform::Utf16ToUtf8(request.text);
  const std::string caption = platform::Utf16ToUtf8(request.caption);
  // Capturing by reference relies on Synchronize returning only after the call has run.
  platform::Synchronize([&] {
    // The text goes in through "%s", so a percent sign in it, as in "50% done", is not read as a
    // format.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, TypeOf(request.icon),
                                               GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    // This runs a nested main loop until the user answers, so other events are still served
    // meanwhile.
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  });
}

}  // namespace orvalis::ui
