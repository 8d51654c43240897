// Message boxes as real dialogs on a real display: what the player sees, answered with the
// keyboard, while the thread that met the failure waits.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/main_thread.h"
#include "platform/message_box.h"
#include "platform/thread.h"
#include "ui/dialog_presenter.h"
#include "ui/main_loop.h"

// Last: X11's headers define macros (None, Status) that clash with ordinary names.
#include <gdk/gdkx.h>

namespace orvalis::ui {
namespace {

// The one message dialog shown now, or nullptr.
GtkMessageDialog* ShownDialog() {
  GtkMessageDialog* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) {
      found = GTK_MESSAGE_DIALOG(w->data);
    }
  }
  g_list_free(windows);
  return found;
}

std::string Text(GtkMessageDialog* dialog) {
  gchar* text = nullptr;
  g_object_get(dialog, "text", &text, nullptr);
  std::string copy = text != nullptr ? text : "";
  g_free(text);
  return copy;
}

TEST(Dialogs, AWorkersBoxIsAModalDialogThatReturnAnswers) {
  platform::BindMainThread();
  ServeCallsFromMainContext(nullptr);
  DialogPresenter presenter;
  platform::SetMessagePresenter(&presenter);

  struct Worker : platform::TThread {
    ~Worker() override { StopAndWait(); }
    std::atomic<bool> answered{false};
    void Execute() override {
      platform::ShowMessageBox(u"data/big.dat\nNo space left on device", u"Cannot write",
                               platform::MessageIcon::Error);
      answered = true;
    }
  } worker;
  worker.Start();

  // The dialog runs a loop of its own: it is looked at, and answered, from inside that loop.
  struct Seen {
    bool shown = false;
    std::string title, text;
    GtkMessageType type = GTK_MESSAGE_OTHER;
    bool modal = false, parentless = false, answeredEarly = true, gaveUp = false, giveUpRan = false;
    Worker* worker = nullptr;
  } seen;
  seen.worker = &worker;
  g_timeout_add(
      20,
      [](gpointer data) -> gboolean {
        auto& seen = *static_cast<Seen*>(data);
        GtkMessageDialog* dialog = ShownDialog();
        if (dialog == nullptr) return G_SOURCE_CONTINUE;
        seen.shown = true;
        seen.title = gtk_window_get_title(GTK_WINDOW(dialog));
        seen.text = Text(dialog);
        g_object_get(dialog, "message-type", &seen.type, nullptr);
        seen.modal = gtk_window_get_modal(GTK_WINDOW(dialog));
        seen.parentless = gtk_window_get_transient_for(GTK_WINDOW(dialog)) == nullptr;
        seen.answeredEarly = seen.worker->answered;
        // Return answers it, as a player would, through the X server; once the server has
        // mapped the window (GTK's requests may still wait in its buffer), or it cannot take
        // the focus.
        gdk_display_sync(gtk_widget_get_display(GTK_WIDGET(dialog)));
        const unsigned long id = GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(dialog)));
        const std::string press =
            "xdotool windowfocus --sync " + std::to_string(id) + " key Return &";
        std::system(press.c_str());
        return G_SOURCE_REMOVE;
      },
      &seen);

  // A key that never arrives would leave the dialog's loop running for ever: it is answered
  // here instead, and the test fails.
  const guint giveUp = g_timeout_add_seconds(
      20,
      [](gpointer data) -> gboolean {
        auto& seen = *static_cast<Seen*>(data);
        seen.giveUpRan = true;
        if (GtkMessageDialog* dialog = ShownDialog(); dialog != nullptr && !seen.worker->answered) {
          seen.gaveUp = true;
          gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        }
        return G_SOURCE_REMOVE;
      },
      &seen);
  const gint64 deadline = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
  while (!worker.answered && g_get_monotonic_time() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  if (!seen.giveUpRan) g_source_remove(giveUp);
  EXPECT_FALSE(seen.gaveUp) << "Return did not reach the dialog";
  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(seen.title, "Cannot write");
  EXPECT_EQ(seen.text, "data/big.dat\nNo space left on device");
  EXPECT_EQ(seen.type, GTK_MESSAGE_ERROR);
  EXPECT_TRUE(seen.modal);
  EXPECT_TRUE(seen.parentless);
  EXPECT_FALSE(seen.answeredEarly);
  EXPECT_TRUE(worker.answered);
  worker.WaitFor();
  platform::SetMessagePresenter(nullptr);
  platform::SetPostNotifier(nullptr);
}

}  // namespace
}  // namespace orvalis::ui
