#pragma once
// The progress on a window's taskbar button through ITaskbarList3.

#include <windows.h>

#include <memory>

#include "update/ui_sink.h"

struct ITaskbarList3;

namespace orvalis::ui {

class TaskbarList final : public update::TaskbarProgress {
 public:
  // The progress on `window`'s button, or nullptr when the shell offers no taskbar list.
  static std::unique_ptr<TaskbarList> Connect(HWND window);
  ~TaskbarList() override;
  TaskbarList(const TaskbarList&) = delete;
  TaskbarList& operator=(const TaskbarList&) = delete;

  void SetState(State state) override;
  void SetValue(int64_t position, int64_t max) override;

 private:
  TaskbarList(HWND window, ITaskbarList3* list) : window_(window), list_(list) {}

  HWND window_;
  ITaskbarList3* list_;
};

}  // namespace orvalis::ui
