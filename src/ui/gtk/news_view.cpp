#include "ui/gtk/news_view.h"

#include <stdexcept>
#include <utility>

#include "platform/message_box.h"
#include "platform/text.h"
#include "platform/url_opener.h"

namespace orvalis::ui {
namespace {

// How long a finished page must stay put before it counts as complete.
constexpr guint kSettleMs = 250;

// A context of its own that keeps nothing: no disk cache, no memory cache, no cookies kept.
WebKitWebContext* FreshContext(const WebEngine& wk) {
  WebKitWebsiteDataManager* data = wk.website_data_manager_new_ephemeral();
  wk.website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_FAIL);
  WebKitWebContext* context = wk.web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  wk.web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

// The engine, or the error that says it is missing.
const WebEngine& Engine() {
  const WebEngine* engine = LoadWebEngine();
  if (engine == nullptr) {
    throw std::runtime_error("The news page needs WebKitGTK 4.1 (libwebkit2gtk-4.1-0)");
  }
  return *engine;
}

}  // namespace

NewsPanel::NewsPanel(GtkLayout* container, int x, int y, int width, int height) : wk_(Engine()) {
  WebKitWebContext* context = FreshContext(wk_);
  view_ = reinterpret_cast<WebKitWebView*>(wk_.web_view_new_with_context(context));
  g_object_unref(context);
  g_object_ref_sink(view_);
  // A page's own window.open reaches the rules below instead of being dropped unseen.
  wk_.settings_set_javascript_can_open_windows_automatically(wk_.web_view_get_settings(view_),
                                                             TRUE);
  gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
  gtk_layout_put(container, GTK_WIDGET(view_), x, y);
  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(view_, "create", G_CALLBACK(OnCreate), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnProcessTerminated), this);
  gtk_widget_hide(GTK_WIDGET(view_));
}

NewsPanel::~NewsPanel() {
  CancelReadiness();
  // Each popup's destroy handler removes it from popups_: the list is taken over first.
  GList* popups = std::exchange(popups_, nullptr);
  for (GList* p = popups; p != nullptr; p = p->next) gtk_widget_destroy(GTK_WIDGET(p->data));
  g_list_free(popups);
  g_signal_handlers_disconnect_by_data(view_, this);
  gtk_widget_destroy(GTK_WIDGET(view_));
  g_object_unref(view_);
}

void NewsPanel::Load(const std::string& url) {
  if (!platform::IsWebAddress(url)) return;
  failed_ = false;
  wk_.web_view_load_uri(view_, url.c_str());
}

void NewsPanel::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto& panel = *static_cast<NewsPanel*>(self);
  if (panel.ready_) return;
  if (event == WEBKIT_LOAD_STARTED) {
    panel.failed_ = false;
    panel.CancelReadiness();
  }
  // The main frame finishes after every frame and resource of the page. A page that moves on
  // at once (a script or a refresh that redirects as it loads) finishes first and starts the
  // next load right after: the page is taken as complete only when nothing follows.
  if (event == WEBKIT_LOAD_FINISHED && !panel.failed_ && panel.ServedByTheServer()) {
    panel.CancelReadiness();
    panel.readiness_ = g_timeout_add(kSettleMs, Settled, &panel);
  }
}

gboolean NewsPanel::Settled(gpointer self) {
  auto& panel = *static_cast<NewsPanel*>(self);
  panel.readiness_ = 0;
  if (!panel.failed_ && !panel.wk_.web_view_is_loading(panel.view_)) {
    panel.ready_ = true;
    gtk_widget_show(GTK_WIDGET(panel.view_));
  }
  return G_SOURCE_REMOVE;
}

void NewsPanel::CancelReadiness() {
  if (readiness_ != 0) g_source_remove(readiness_);
  readiness_ = 0;
}

bool NewsPanel::ServedByTheServer() const {
  // A failed load ends on an empty page of WebKit's own, without an HTTP response.
  WebKitWebResource* page = wk_.web_view_get_main_resource(view_);
  WebKitURIResponse* response = page != nullptr ? wk_.web_resource_get_response(page) : nullptr;
  return response != nullptr && wk_.uri_response_get_status_code(response) != 0;
}

gboolean NewsPanel::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self) {
  static_cast<NewsPanel*>(self)->failed_ = true;
  // No error page either: the panel stays hidden and nothing is reported.
  return TRUE;
}

gboolean NewsPanel::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self) {
  auto& panel = *static_cast<NewsPanel*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (!panel.ready_) {
    // A page that moves on while it loads: the move goes ahead inside the panel.
    panel.CancelReadiness();
    return FALSE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    panel.wk_.policy_decision_ignore(decision);
    panel.RefuseNewWindow();
    return TRUE;
  }
  WebKitNavigationAction* action = panel.wk_.navigation_policy_decision_get_navigation_action(
      reinterpret_cast<WebKitNavigationPolicyDecision*>(decision));
  const std::string url =
      panel.wk_.uri_request_get_uri(panel.wk_.navigation_action_get_request(action));
  panel.wk_.policy_decision_ignore(decision);
  platform::OpenUrl(url);
  return TRUE;
}

GtkWidget* NewsPanel::OnCreate(WebKitWebView* view, WebKitNavigationAction*, gpointer self) {
  auto& panel = *static_cast<NewsPanel*>(self);
  if (panel.ready_) {
    panel.RefuseNewWindow();
    return nullptr;
  }
  // While the page loads it may open a window of its own: a plain one, with its own view.
  GtkWidget* popup = panel.wk_.web_view_new_with_related_view(view);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), popup);
  g_signal_connect_swapped(popup, "ready-to-show", G_CALLBACK(gtk_widget_show_all), window);
  g_signal_connect_swapped(popup, "close", G_CALLBACK(gtk_widget_destroy), window);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer self) {
                     auto& owner = *static_cast<NewsPanel*>(self);
                     owner.popups_ = g_list_remove(owner.popups_, w);
                   }),
                   self);
  panel.popups_ = g_list_prepend(panel.popups_, window);
  return popup;
}

void NewsPanel::OnProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                    gpointer self) {
  // A page that took its process down is not shown; the launcher goes on without it.
  auto& panel = *static_cast<NewsPanel*>(self);
  panel.failed_ = true;
  panel.CancelReadiness();
  gtk_widget_hide(GTK_WIDGET(panel.view_));
}

void NewsPanel::RefuseNewWindow() const {
  const char* address = wk_.web_view_get_uri(view_);
  platform::ShowMessageBox(platform::Utf8ToUtf16(address != nullptr ? address : ""), u"NewWindow2",
                           platform::MessageIcon::Information);
}

}  // namespace orvalis::ui
