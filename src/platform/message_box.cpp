/*
 * Passes each box to the current presenter, on the thread that shows it. Until another is set, and
 * again after nullptr, that is a presenter that prints to standard error.
 */
#include "platform/message_box.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/text.h"

namespace orvalis::platform {
namespace {

std::mutex gStderrMutex;

class StderrPresenter final : public MessagePresenter {
 public:
  void Show(const MessageBoxRequest& request) override { PrintMessageBox(request); }
};

StderrPresenter gStderrPresenter;
// Atomic because a box may be shown while another thread swaps presenters. A Show already under
// way keeps using the old one, which must outlive it.
std::atomic<MessagePresenter*> gPresenter{&gStderrPresenter};

}  // namespace

void PrintMessageBox(const MessageBoxRequest& request) {
  std::string text = Utf16ToUtf8(request.text);
  for (char& c : text) {
    // Each character is replaced by itself, so "\r\n" becomes two spaces.
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::lock_guard lock(gStderrMutex);
  std::fprintf(stderr, "%s: %s\n", Utf16ToUtf8(request.caption).c_str(), text.c_str());
  std::fflush(stderr);
}

void SetMessagePresenter(MessagePresenter* presenter) {
  gPresenter = presenter != nullptr ? presenter : &gStderrPresenter;
}

void ShowMessageBox(std::u16string text, std::u16string caption, MessageIcon icon) {
  gPresenter.load()->Show(MessageBoxRequest{std::move(text), std::move(caption), icon});
}

void ShowErrorBox(const std::u16string& message) {
  ShowMessageBox(message, u"Error", MessageIcon::Error);
}

}  // namespace orvalis::platform
