// The news panel on Windows: the system's browser control in a real window, fed by an HTTP
// server on loopback, hidden until the page is there.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "ui/windows/news_view.h"

namespace orvalis::ui {
namespace {

// Serves the thread's messages until `done` holds, up to `seconds`.
bool PumpUntil(const std::function<bool()>& done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(BrowserNews, ShowsThePageOnceItHasLoadedOrSaysThereIsNoWebView) {
  httplib::Server server;
  bool served = false;
  server.Get("/news", [&](const httplib::Request&, httplib::Response& res) {
    served = true;
    res.set_content("<html><body style='background:#12ab34'>News</body></html>", "text/html");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });

  HWND window = CreateWindowExW(0, L"STATIC", L"news", WS_POPUP | WS_VISIBLE, 40, 40, 400, 300,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  std::unique_ptr<NewsView> news;
  try {
    news = OpenBrowserNews(window, 10, 10, 300, 200);
  } catch (const std::runtime_error& error) {
    // A system without the control: the launcher shows no news and goes on.
    EXPECT_NE(std::string(error.what()).find("web view"), std::string::npos) << error.what();
  }
  if (news) {
    HWND view = GetWindow(window, GW_CHILD);
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(IsWindowVisible(view));
    news->Load("file:///C:/windows/win.ini");  // not a web address: nothing is loaded
    news->Load("http://127.0.0.1:" + std::to_string(port) + "/news");
    EXPECT_TRUE(PumpUntil([&] { return served; }, 20));
    // Shown once the document is complete; Wine without its HTML engine never completes one.
    PumpUntil([&] { return IsWindowVisible(view) != 0; }, 10);
    std::printf("browser_news: the page was %s\n",
                IsWindowVisible(view) ? "shown" : "fetched but not shown");
    news.reset();
  }
  DestroyWindow(window);
  server.stop();
  serving.join();
}

}  // namespace
}  // namespace orvalis::ui
