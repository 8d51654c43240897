#pragma once
// The taskbar button's progress on a Linux desktop: the launcher-entry signal on the session
// bus ("com.canonical.Unity.LauncherEntry", "Update"), which docks and panels show on the
// program's icon.

#include <gio/gio.h>

#include <memory>
#include <string>

#include "update/ui_sink.h"

namespace orvalis::ui {

class LauncherEntryProgress final : public update::TaskbarProgress {
 public:
  // The progress of the program with the desktop entry `desktopId` ("orvalis.desktop"), or
  // nullptr when there is no session bus: the window then shows no taskbar progress.
  static std::unique_ptr<LauncherEntryProgress> Connect(const std::string& desktopId);
  ~LauncherEntryProgress() override;

  void SetState(State state) override;
  void SetValue(int64_t position, int64_t max) override;

 private:
  LauncherEntryProgress(GDBusConnection* bus, std::string appUri);
  void Emit();

  GDBusConnection* bus_;
  std::string appUri_;
  bool visible_ = false;
  double progress_ = 0.0;
};

}  // namespace orvalis::ui
