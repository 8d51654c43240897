/*
 * Binds to WebKitGTK at run time, so the program can start on systems that lack the library.
 * LoadWebEngine runs Load once; Load opens the library and fills a table of function pointers by
 * name through Resolve. Callers get either a complete table or nullptr, and must test for the
 * latter before using it.
 */
#include "ui/web_engine.h"

#include <dlfcn.h>

namespace orvalis::ui {
namespace {

constexpr const char* kLibrary = "libwebkit2gtk-4.1.so.0";

// The pointer's type comes from the table field passed in, so a field must be declared with the
// signature of the function named beside it; nothing checks this at run time.
template <typename Function>
bool Resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

const WebEngine* Load() {
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call.
  void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  static WebEngine engine;
  WebEngine& e = engine;
  // The chain stops at the first missing name, leaving later fields unset; such a table is not
  // handed out.
  const bool complete =
      Resolve(library, "webkit_website_data_manager_new_ephemeral",
              e.website_data_manager_new_ephemeral) &&
      Resolve(library, "webkit_website_data_manager_set_tls_errors_policy",
              e.website_data_manager_set_tls_errors_policy) &&
      Resolve(library, "webkit_web_context_new_with_website_data_manager",
              e.web_context_new_with_website_data_manager) &&
      Resolve(library, "webkit_web_context_set_cache_model", e.web_context_set_cache_model) &&
      Resolve(library, "webkit_web_view_new_with_context", e.web_view_new_with_context) &&
      Resolve(library, "webkit_web_view_new_with_related_view", e.web_view_new_with_related_view) &&
      Resolve(library, "webkit_web_view_get_settings", e.web_view_get_settings) &&
      Resolve(library, "webkit_settings_set_javascript_can_open_windows_automatically",
              e.settings_set_javascript_can_open_windows_automatically) &&
      Resolve(library, "webkit_web_view_load_uri", e.web_view_load_uri) &&
      Resolve(library, "webkit_web_view_is_loading", e.web_view_is_loading) &&
      Resolve(library, "webkit_web_view_get_uri", e.web_view_get_uri) &&
      Resolve(library, "webkit_web_view_get_main_resource", e.web_view_get_main_resource) &&
      Resolve(library, "webkit_web_resource_get_response", e.web_resource_get_response) &&
      Resolve(library, "webkit_uri_response_get_status_code", e.uri_response_get_status_code) &&
      Resolve(library, "webkit_policy_decision_ignore", e.policy_decision_ignore) &&
      Resolve(library, "webkit_navigation_policy_decision_get_navigation_action",
              e.navigation_policy_decision_get_navigation_action) &&
      Resolve(library, "webkit_navigation_action_get_request", e.navigation_action_get_request) &&
      Resolve(library, "webkit_uri_request_get_uri", e.uri_request_get_uri);
  // The library stays loaded for the process's life: views may outlive any one caller.
  return complete ? &engine : nullptr;
}

}  // namespace

const WebEngine* LoadWebEngine() {
  // Initialised once, even with several threads calling. A failure is remembered too, so a library
  // installed later is not noticed until the program restarts.
  static const WebEngine* const engine = Load();
  return engine;
}

}  // namespace orvalis::ui
