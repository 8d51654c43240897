// The news panel on a real web view under the test's display, fed by an HTTP server on
// loopback: hidden until the whole page is there, then a display only.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "fixtures.h"
#include "platform/url_opener.h"
#include "screen.h"
#include "ui/gtk/control_window.h"
#include "ui/gtk/news_view.h"
#include "ui/label.h"

namespace orvalis::ui {
namespace {

// GLib's freed list nodes go back to malloc, where AddressSanitizer sees them used after they
// were freed. Set before GLib's first allocation.
[[maybe_unused]] const int kSlicesFromMalloc = ::setenv("G_SLICE", "always-malloc", 1);

// The background is the colour the screenshot test looks for (0xFF12AB34). The two links have ids
// because the tests click them by script: one stays in the same view, the other asks for a new
// window.
constexpr const char* kNews =
    "<html><body style='margin:0;background:#12ab34'>"
    "<a id='link' href='/elsewhere'>more</a> <a id='blank' href='/other' target='_blank'>new</a>"
    "</body></html>";

// The server of the news pages.
class NewsServer {
 public:
  // Serves the pages from a thread of its own. The handlers and the logger are set before that
  // thread starts, and the port is bound here rather than on the thread, so `Url()` is right as
  // soon as the constructor returns.
  NewsServer() {
    server_.Get("/news", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kNews, "text/html");
    });
    // The redirection is made by script, not by an HTTP status, so the view really receives a
    // first page before it goes on to the news.
    server_.Get("/redirecting", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<html><head><script>location.replace('/news')</script></head>"
          "<body>on the way</body></html>",
          "text/html");
    });
    server_.Get("/framed", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body><iframe src='/slow'></iframe></body></html>", "text/html");
    });
    // Opens two windows at once, while the slow frame keeps the page itself from completing.
    server_.Get("/opening", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<html><head><script>window.open('/news'); window.open('/news')</script></head>"
          "<body><iframe src='/slow'></iframe></body></html>",
          "text/html");
    });
    server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      // Set after the delay but before the response is sent, so a test that sees it true knows the
      // frame has been asked for and has not arrived yet.
      slowServed_ = true;
      res.set_content("<html><body>late frame</body></html>", "text/html");
    });
    server_.set_logger([this](const httplib::Request& req, const httplib::Response&) {
      // The logger runs on the server's threads while the tests read the list, so both sides take
      // the lock.
      std::lock_guard lock(mutex_);
      paths_.push_back(req.path);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~NewsServer() {
    // Stop comes first: the thread sits in the listening call until then, and the join would not
    // return.
    server_.stop();
    thread_.join();
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<std::string> Paths() {
    std::lock_guard lock(mutex_);
    return paths_;
  }
  std::atomic<bool> slowServed_{false};

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> paths_;
};

class NewsPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Records the address instead of starting a browser, and reports success.
    platform::SetUrlOpener([this](const std::string& url) {
      opened_.push_back(url);
      return true;
    });
    // Something to see under the panel: the window shows only what its controls paint.
    ground_.Colour = 0xFF202020;
    ground_.SetBounds(0, 0, 640, 480);
    window_.Add(&ground_);
    gtk_window_move(window_.Window(), 40, 40);
    window_.Show();
    // The panel covers x 100 to 400 and y 100 to 300 of a window placed at 40, 40, hence the 40
    // added in the screenshot checks.
    panel_ = std::make_unique<NewsPanel>(window_.Container(), 100, 100, 300, 200);
  }
  void TearDown() override {
    // The panel goes while its window still exists. The opener is removed because it captures this
    // fixture, which is about to be destroyed.
    panel_.reset();
    platform::SetUrlOpener(nullptr);
  }

  // Runs the main loop until `done` holds or `seconds` pass; returns `done()`.
  static bool RunUntil(const std::function<bool()>& done, double seconds) {
    // GLib's monotonic clock counts microseconds: 0.5 seconds becomes 500,000.
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
    while (!done() && g_get_monotonic_time() < deadline) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(2000);
    }
    // Asked once more after the loop, so a condition that came true in the last iteration still
    // counts.
    return done();
  }
  static void RunFor(double seconds) {
    // A condition that never holds makes the loop run its full time, for checks that something
    // does not happen.
    RunUntil([] { return false; }, seconds);
  }
  void RunScript(const char* script) {
    // Only starts the script, whose result nobody collects; its effect shows once the main loop
    // runs. The -1 says the text ends at its null character.
    webkit_web_view_evaluate_javascript(panel_->View(), script, -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }
  std::string Address() const {
    // The address is null until something has been loaded, and an empty string stands for that.
    const char* uri = webkit_web_view_get_uri(panel_->View());
    return uri != nullptr ? uri : "";
  }

  test::RecordingPresenter boxes_;
  std::vector<std::string> opened_;
  // Members are destroyed in reverse order, so the server outlives the window, and `ground_`
  // outlives the window that was given its address.
  NewsServer server_;
  TPanel ground_;
  ControlWindow window_{"News", 640, 480};
  std::unique_ptr<NewsPanel> panel_;
};

TEST_F(NewsPanelTest, HiddenUntilTheFinalPageIsCompleteThenShown) {
  panel_->Load(server_.Url("/redirecting"));
  EXPECT_FALSE(panel_->Visible());
  ASSERT_TRUE(RunUntil([&] { return panel_->Ready(); }, 20));
  EXPECT_TRUE(panel_->Visible());
  EXPECT_EQ(Address(), server_.Url("/news"));
  const auto paths = server_.Paths();
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/redirecting"), paths.end());
  EXPECT_TRUE(opened_.empty());  // the redirection stayed inside the panel

  // The page drawn in the window where the panel lies.
  const auto shot = test::ScreenWhen(::testing::TempDir() + "news.png", [](const auto& s) {
    // Window point 250, 250 lies inside the panel and must show the page; 50, 50 lies outside it
    // and must still show the ground.
    return s.At(40 + 250, 40 + 250) == 0xFF12AB34u && s.At(40 + 50, 40 + 50) == 0xFF202020u;
  });
  EXPECT_EQ(shot->At(40 + 250, 40 + 250), 0xFF12AB34u);
  EXPECT_EQ(shot->At(40 + 50, 40 + 50), 0xFF202020u);
}

TEST_F(NewsPanelTest, APageWithAFrameShowsOnlyOnceTheFrameIsThere) {
  panel_->Load(server_.Url("/framed"));
  // Stops at the moment the frame's answer is about to leave, when the outer page has long been
  // delivered. The panel must still be hidden then.
  RunUntil([&] { return server_.slowServed_.load(); }, 20);
  EXPECT_FALSE(panel_->Ready());
  EXPECT_FALSE(panel_->Visible());
  ASSERT_TRUE(RunUntil([&] { return panel_->Ready(); }, 20));
  EXPECT_TRUE(panel_->Visible());
}

TEST_F(NewsPanelTest, OnceReadyLinksGoToTheBrowserAndNewWindowsAreRefused) {
  panel_->Load(server_.Url("/news"));
  ASSERT_TRUE(RunUntil([&] { return panel_->Ready(); }, 20));
  RunScript("document.getElementById('link').click()");
  ASSERT_TRUE(RunUntil([&] { return !opened_.empty(); }, 10));
  EXPECT_EQ(opened_, std::vector<std::string>{server_.Url("/elsewhere")});
  // Half a second more, in which a navigation inside the panel would show up in its address.
  RunFor(0.5);
  EXPECT_EQ(Address(), server_.Url("/news"));  // the panel keeps the news page

  struct Case {
    const char* what;
    const char* script;
  } cases[] = {{"window.open", "window.open('/other')"},
               {"a link to a new window", "document.getElementById('blank').click()"}};
  for (const Case& c : cases) {
    // Emptied for each case, so the count below covers that case alone.
    boxes_.Clear();
    RunScript(c.script);
    ASSERT_TRUE(RunUntil([&] { return !boxes_.Boxes().empty(); }, 10)) << c.what;
    // Time for a second box to appear, since exactly one is expected.
    RunFor(0.5);
    const auto boxes = boxes_.Boxes();
    ASSERT_EQ(boxes.size(), 1u) << c.what;
    EXPECT_EQ(boxes[0].caption, "NewWindow2");
    // The box names the page on display, not the address the new window asked for.
    EXPECT_EQ(boxes[0].text, server_.Url("/news"));
    EXPECT_EQ(boxes[0].icon, platform::MessageIcon::Information);
  }
  // Still only the first link: neither new window was passed on to the browser.
  EXPECT_EQ(opened_.size(), 1u);
  const auto paths = server_.Paths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/other"), 0);
}

TEST_F(NewsPanelTest, WindowsThePageOpenedWhileLoadingCloseWithThePanel) {
  // Counts the process's top-level windows. The list is ours to free, the windows in it are not.
  const auto windows = [] {
    GList* list = gtk_window_list_toplevels();
    const guint count = g_list_length(list);
    g_list_free(list);
    return count;
  };
  const guint before = windows();
  panel_->Load(server_.Url("/opening"));
  // Relative to the count before, which already includes the fixture's own window: two more for
  // the two calls in the page's script.
  ASSERT_TRUE(RunUntil([&] { return windows() == before + 2; }, 20));
  panel_.reset();
  EXPECT_EQ(windows(), before);
}

TEST_F(NewsPanelTest, NothingToShowStaysHiddenAndSaysNothing) {
  // No address, or one that is not on the web: nothing is fetched or shown.
  for (const char* address : {"", "file:///etc/hostname", "ftp://127.0.0.1/news"}) {
    panel_->Load(address);
    // Nothing signals that a load was ignored, so the test waits a full second before it looks.
    RunFor(1);
    EXPECT_TRUE(Address().empty()) << address;
  }
  EXPECT_TRUE(server_.Paths().empty());
  // No server there: the load fails, the panel stays hidden, nobody is told.
  panel_->Load("http://127.0.0.1:1/news");
  // The refused connection is reported through the main loop, so the loop has to run before the
  // checks mean anything.
  RunFor(3);
  EXPECT_FALSE(panel_->Ready());
  EXPECT_FALSE(panel_->Visible());
  EXPECT_TRUE(boxes_.Boxes().empty());
  EXPECT_TRUE(opened_.empty());
}

TEST_F(NewsPanelTest, AWebProcessThatDiesTakesOnlyThePanelAway) {
  panel_->Load(server_.Url("/news"));
  ASSERT_TRUE(RunUntil([&] { return panel_->Ready(); }, 20));
  webkit_web_view_terminate_web_process(panel_->View());
  // The view learns of its process's end only through the main loop, so the panel's disappearance
  // is waited for.
  ASSERT_TRUE(RunUntil([&] { return !panel_->Visible(); }, 10));
  // The window goes on.
  RunFor(0.5);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window_.Window())));
}

}  // namespace
}  // namespace orvalis::ui
