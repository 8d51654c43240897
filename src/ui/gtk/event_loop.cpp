#include "ui/event_loop.h"

#include <glib.h>

#include "platform/main_thread.h"
#include "platform/process.h"
#include "ui/main_loop.h"

namespace orvalis::ui {
namespace {

std::function<void()> gOnTerminate;
bool gTerminateHandled = false;

gboolean ServeOnMainThread(gpointer) {
  platform::ServePendingCalls();
  if (platform::TerminateRequested() && !gTerminateHandled) {
    gTerminateHandled = true;
    if (gOnTerminate) gOnTerminate();
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

void ServeCallsFromMainContext(std::function<void()> onTerminate) {
  gOnTerminate = std::move(onTerminate);
  gTerminateHandled = false;
  // Called from the posting thread after every post and wake-up: a source on the main context
  // serves what is waiting the next time the loop turns (never at once, not even when the
  // main thread posts: a queued call runs after its poster has returned).
  platform::SetPostNotifier(
      [] { g_idle_add_full(G_PRIORITY_DEFAULT, ServeOnMainThread, nullptr, nullptr); });
}

struct EventLoop::Native {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  bool quit = false;
  ~Native() { g_main_loop_unref(loop); }
};

EventLoop::EventLoop() : native_(std::make_unique<Native>()) {}
EventLoop::~EventLoop() = default;

void EventLoop::Run() {
  if (!native_->quit) g_main_loop_run(native_->loop);
}

void EventLoop::Quit() {
  native_->quit = true;
  g_main_loop_quit(native_->loop);
}

}  // namespace orvalis::ui
