#pragma once
// The news panel: a web view inside a window, hidden until the news page has loaded
// completely. Once it has, the panel only shows the page: a navigation goes to the desktop's
// browser instead, and a new window is refused with a box.

#include <string>

#include "ui/gtk/web_engine.h"
#include "ui/news_view.h"

namespace orvalis::ui {

class NewsPanel final : public NewsView {
 public:
  // A hidden view at (x, y), width × height, in `container` (the window's layout of children).
  // Loads the web engine; throws std::runtime_error when the system has none.
  NewsPanel(GtkLayout* container, int x, int y, int width, int height);
  // Destroys the view (and any window the page opened while it loaded).
  ~NewsPanel() override;
  NewsPanel(const NewsPanel&) = delete;
  NewsPanel& operator=(const NewsPanel&) = delete;

  // Fetches `url` afresh (no cache). An address that is not http or https (an empty one too)
  // loads nothing.
  void Load(const std::string& url) override;
  // The whole page has loaded without failure: the panel shows it.
  bool Ready() const { return ready_; }
  bool Visible() const { return gtk_widget_get_visible(GTK_WIDGET(view_)); }
  WebKitWebView* View() const { return view_; }

 private:
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static void OnProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static gboolean Settled(gpointer self);
  void CancelReadiness();
  // The page shown came from the server (an HTTP response, whatever its status).
  bool ServedByTheServer() const;
  // The box that refuses a new window once the page is ready.
  void RefuseNewWindow() const;

  const WebEngine& wk_;
  WebKitWebView* view_;
  bool ready_ = false;
  // The current load failed (WebKit still reports it finished, for its error page).
  bool failed_ = false;
  // The pending check that a finished page stays put (a GLib source), or 0.
  guint readiness_ = 0;
  // Windows the page opened before it was ready.
  GList* popups_ = nullptr;
};

}  // namespace orvalis::ui
