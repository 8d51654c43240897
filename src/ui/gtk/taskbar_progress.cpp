#include "ui/gtk/taskbar_progress.h"

#include <algorithm>

namespace orvalis::ui {
namespace {

constexpr char kObjectPath[] = "/org/orvalis/launcher";
constexpr char kInterface[] = "com.canonical.Unity.LauncherEntry";

}  // namespace

std::unique_ptr<LauncherEntryProgress> LauncherEntryProgress::Connect(
    const std::string& desktopId) {
  // A connection of its own, not the process's shared one: a session bus that goes away must
  // not take the launcher with it.
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  GDBusConnection* bus =
      address == nullptr
          ? nullptr
          : g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
  g_free(address);
  if (bus == nullptr) {
    g_clear_error(&error);
    return nullptr;
  }
  return std::unique_ptr<LauncherEntryProgress>(
      new LauncherEntryProgress(bus, "application://" + desktopId));
}

LauncherEntryProgress::LauncherEntryProgress(GDBusConnection* bus, std::string appUri)
    : bus_(bus), appUri_(std::move(appUri)) {}

LauncherEntryProgress::~LauncherEntryProgress() {
  g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  g_object_unref(bus_);
}

void LauncherEntryProgress::SetState(State state) {
  visible_ = state == State::Normal;
  Emit();
}

void LauncherEntryProgress::SetValue(int64_t position, int64_t max) {
  // The signal carries a fraction; a bar without a range shows nothing filled.
  progress_ = max > 0
                  ? std::clamp(static_cast<double>(position) / static_cast<double>(max), 0.0, 1.0)
                  : 0.0;
  Emit();
}

void LauncherEntryProgress::Emit() {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "progress-visible", g_variant_new_boolean(visible_));
  g_variant_builder_add(&properties, "{sv}", "progress", g_variant_new_double(progress_));
  // A bus that went away only loses the display; nothing else depends on it.
  g_dbus_connection_emit_signal(bus_, nullptr, kObjectPath, kInterface, "Update",
                                g_variant_new("(sa{sv})", appUri_.c_str(), &properties), nullptr);
}

}  // namespace orvalis::ui
