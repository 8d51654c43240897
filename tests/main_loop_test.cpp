// Workers' calls served by the GLib main loop of the main thread, and the request to end.

#include "ui/main_loop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include "platform/main_thread.h"
#include "platform/process.h"
#include "platform/thread.h"

namespace orvalis::ui {
namespace {

TEST(MainLoop, ServesTheWorkersCallsAndTheRequestToEnd) {
  platform::BindMainThread();
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  int terminations = 0;
  ServeCallsFromMainContext([&] {
    ++terminations;
    g_main_loop_quit(loop);
  });

  struct Worker : platform::TThread {
    ~Worker() override { StopAndWait(); }
    int synchronized = 0;
    int queued = 0;
    bool allOnMain = true;
    void Execute() override {
      for (int i = 0; i < 50; ++i) {
        platform::Synchronize([this] {
          allOnMain = allOnMain && platform::IsMainThread();
          ++synchronized;
        });
        platform::Queue([this] { ++queued; });
      }
      // A modal dialog would run a nested loop here; the calls go on being served by it too.
      platform::Synchronize([] {
        GMainLoop* nested = g_main_loop_new(nullptr, FALSE);
        g_timeout_add(
            20,
            [](gpointer l) {
              g_main_loop_quit(static_cast<GMainLoop*>(l));
              return G_SOURCE_REMOVE;
            },
            nested);
        g_main_loop_run(nested);
        g_main_loop_unref(nested);
      });
      platform::RequestTerminate();
    }
  } worker;
  worker.Start();
  g_main_loop_run(loop);
  worker.WaitFor();
  EXPECT_EQ(worker.synchronized, 50);
  EXPECT_EQ(worker.queued, 50);
  EXPECT_TRUE(worker.allOnMain);
  EXPECT_EQ(terminations, 1);
  // Later wake-ups do not ask again.
  platform::WakeMainThread();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(terminations, 1);
  platform::SetPostNotifier(nullptr);
  g_main_loop_unref(loop);
}

}  // namespace
}  // namespace orvalis::ui
