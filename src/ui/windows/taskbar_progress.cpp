/*
 * Connect creates the shell's taskbar list and hands its one reference to the TaskbarList, whose
 * destructor releases it; state and value then go straight to the shell for the window given at
 * the start.
 */
#include "ui/windows/taskbar_progress.h"

#include <shobjidl.h>

namespace orvalis::ui {

std::unique_ptr<TaskbarList> TaskbarList::Connect(HWND window) {
  // The main thread's apartment; a second call only counts up.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ITaskbarList3* list = nullptr;
  if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                              reinterpret_cast<void**>(&list)))) {
    return nullptr;
  }
  if (FAILED(list->HrInit())) {
    list->Release();
    return nullptr;
  }
  return std::unique_ptr<TaskbarList>(new TaskbarList(window, list));
}

TaskbarList::~TaskbarList() { list_->Release(); }

void TaskbarList::SetState(State state) {
  list_->SetProgressState(window_, state == State::Normal ? TBPF_NORMAL : TBPF_NOPROGRESS);
}

void TaskbarList::SetValue(int64_t position, int64_t max) {
  // Checked before the casts to unsigned, where -1 would become 18446744073709551615.
  if (max <= 0 || position < 0) return;
  list_->SetProgressValue(window_, static_cast<ULONGLONG>(position), static_cast<ULONGLONG>(max));
}

}  // namespace orvalis::ui
