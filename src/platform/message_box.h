#pragma once
// Modal message boxes. Whoever meets a failure shows the box from its own thread and waits
// until it is closed; how a box is shown is up to the presenter that the program plugs in
// (a dialog in the launcher, a line on the terminal in the headless tool, a record in tests).

#include <string>

namespace orvalis::platform {

enum class MessageIcon { None, Error, Warning, Information };

struct MessageBoxRequest {
  std::u16string text;
  std::u16string caption;
  MessageIcon icon = MessageIcon::None;
};

class MessagePresenter {
 public:
  virtual ~MessagePresenter() = default;
  // Shows the box and returns once it is closed. Called from any thread, possibly from
  // several at once.
  virtual void Show(const MessageBoxRequest& request) = 0;
};

// Routes every later box to `presenter` (not owned; nullptr restores the default presenter,
// which writes "caption: text" to standard error).
void SetMessagePresenter(MessagePresenter* presenter);

void ShowMessageBox(std::u16string text, std::u16string caption, MessageIcon icon);

// Writes the box to standard error as one line, "caption: text", its line breaks as spaces: the
// default presenter's form, and a terminal's. Any thread; lines never mix.
void PrintMessageBox(const MessageBoxRequest& request);

// The box that reports an error that ended an operation: the error's message under the
// caption "Error".
void ShowErrorBox(const std::u16string& message);

}  // namespace orvalis::platform
