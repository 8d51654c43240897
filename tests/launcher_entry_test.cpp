// Taskbar progress as a desktop sees it: the launcher-entry signals on a session bus of the
// test's own.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/gtk/taskbar_progress.h"

namespace orvalis::ui {
namespace {

// A session bus daemon started for the test; the environment points at it while it lives.
class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    // With --fork the daemon goes into the background and the started command ends, so pclose
    // below does not wait for the daemon's whole life. The address comes on the first line and the
    // process id on the second, so they must be read in that order.
    FILE* out = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    char line[512] = {};
    if (out != nullptr && std::fgets(line, sizeof line, out) != nullptr) {
      address_ = line;
      // Cuts the line feed fgets keeps. For a line of nothing else, find_last_not_of gives npos,
      // npos + 1 wraps to 0, and the address becomes empty, which the test reports as a daemon
      // that did not start.
      address_.erase(address_.find_last_not_of('\n') + 1);
      if (std::fgets(line, sizeof line, out) != nullptr) pid_ = std::atoi(line);
    }
    if (out != nullptr) ::pclose(out);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~PrivateSessionBus() {
    // The guard matters: kill with pid 0 would signal the test's own process group.
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  const std::string& Address() const { return address_; }

 private:
  std::string address_;
  int pid_ = 0;
};

struct Update {
  std::string app;
  bool visible;
  double progress;
};

// Runs from the main context iterations in the test; `data` is the test's vector, which must
// outlive the subscription.
void OnUpdate(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
              GVariant* parameters, gpointer data) {
  const gchar* app = nullptr;
  GVariant* properties = nullptr;
  // "&s" borrows the string from `parameters`, while "@a{sv}" hands over a reference that has to
  // be released.
  g_variant_get(parameters, "(&s@a{sv})", &app, &properties);
  gboolean visible = FALSE;
  // A lookup leaves its target alone when the key is missing, so -1 tells a missing progress from
  // a real 0.
  gdouble progress = -1;
  g_variant_lookup(properties, "progress-visible", "b", &visible);
  g_variant_lookup(properties, "progress", "d", &progress);
  g_variant_unref(properties);
  static_cast<std::vector<Update>*>(data)->push_back({app, visible != FALSE, progress});
}

TEST(LauncherEntry, ProgressReachesTheSessionBus) {
  PrivateSessionBus session;
  ASSERT_FALSE(session.Address().empty()) << "dbus-daemon did not start";
  GDBusConnection* listener = g_dbus_connection_new_for_address_sync(
      session.Address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  ASSERT_NE(listener, nullptr);
  std::vector<Update> updates;
  g_dbus_connection_signal_subscribe(listener, nullptr, "com.canonical.Unity.LauncherEntry",
                                     "Update", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnUpdate,
                                     &updates, nullptr);
  // The subscription reaches the bus before anything is sent.
  g_dbus_connection_call_sync(listener, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                              G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);

  // Must come after the session's constructor, which sets the bus address in the environment.
  auto progress = LauncherEntryProgress::Connect("orvalis.desktop");
  ASSERT_NE(progress, nullptr);
  progress->SetState(update::TaskbarProgress::State::Normal);
  progress->SetValue(25, 100);
  progress->SetValue(7, 0);
  progress->SetState(update::TaskbarProgress::State::None);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Signals are delivered only while the default main context runs, so it is turned here without
  // blocking until all four are in or time is up.
  while (updates.size() < 4 && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
  }
  ASSERT_EQ(updates.size(), 4u);
  for (const Update& u : updates) EXPECT_EQ(u.app, "application://orvalis.desktop");
  EXPECT_TRUE(updates[0].visible);
  // 25 of 100 is exactly 0.25 in binary, so plain equality holds.
  EXPECT_EQ(updates[1].progress, 0.25);
  EXPECT_TRUE(updates[1].visible);
  EXPECT_EQ(updates[2].progress, 0.0);  // no range: nothing filled
  EXPECT_FALSE(updates[3].visible);
  progress.reset();
  g_object_unref(listener);
}

// The variable stays set for the whole process, so the dead address replaces whatever an earlier
// test left there.
TEST(LauncherEntry, WithoutASessionBusThereIsNone) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvalis-bus", 1);
  EXPECT_EQ(LauncherEntryProgress::Connect("orvalis.desktop"), nullptr);
}

}  // namespace
}  // namespace orvalis::ui
