#pragma once
// The news page in the launcher's window: hidden until the page has loaded completely; then it
// only shows the page (a navigation goes to the desktop's browser instead).

#include <string>

namespace orvalis::ui {

class NewsView {
 public:
  virtual ~NewsView() = default;
  // Fetches `url` afresh (no cache). An address that is not http or https loads nothing.
  virtual void Load(const std::string& url) = 0;
};

}  // namespace orvalis::ui
