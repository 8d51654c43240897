/*
 * Opens the system's WebKitGTK at run time and fills a table of function pointers from it. The
 * table is handed out only when every lookup succeeded, so a caller with a non-null engine can
 * call any member without checking it.
 */
#include "ui/gtk/web_engine.h"

#include <dlfcn.h>

namespace orvalis::ui {
namespace {

constexpr const char* kLibrary = "libwebkit2gtk-4.1.so.0";

// The pointer's type comes from the member passed in, which the header declares from WebKit's own
// prototypes.
template <typename Function>
bool Resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

const WebEngine* Load() {
  // RTLD_NOW makes an unresolvable dependency fail here, not at a later call.
  void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  static WebEngine engine;
  // Each member is the function of its name with the "webkit_" prefix.
#define ORVALIS_RESOLVE(member) Resolve(library, "webkit_" #member, engine.member)
  // The chain stops at the first missing function, leaving the later members null.
  const bool complete =
      ORVALIS_RESOLVE(website_data_manager_new_ephemeral) &&
      ORVALIS_RESOLVE(website_data_manager_set_tls_errors_policy) &&
      ORVALIS_RESOLVE(web_context_new_with_website_data_manager) &&
      ORVALIS_RESOLVE(web_context_set_cache_model) && ORVALIS_RESOLVE(web_view_new_with_context) &&
      ORVALIS_RESOLVE(web_view_new_with_related_view) && ORVALIS_RESOLVE(web_view_get_settings) &&
      ORVALIS_RESOLVE(settings_set_javascript_can_open_windows_automatically) &&
      ORVALIS_RESOLVE(web_view_load_uri) && ORVALIS_RESOLVE(web_view_is_loading) &&
      ORVALIS_RESOLVE(web_view_get_uri) && ORVALIS_RESOLVE(web_view_get_main_resource) &&
      ORVALIS_RESOLVE(web_resource_get_response) && ORVALIS_RESOLVE(uri_response_get_status_code) &&
      ORVALIS_RESOLVE(policy_decision_ignore) &&
      ORVALIS_RESOLVE(navigation_policy_decision_get_navigation_action) &&
      ORVALIS_RESOLVE(navigation_action_get_request) && ORVALIS_RESOLVE(uri_request_get_uri);
#undef ORVALIS_RESOLVE
  // The library stays loaded for the process's life: views may outlive any one caller.
  return complete ? &engine : nullptr;
}

}  // namespace

const WebEngine* LoadWebEngine() {
  // Initialised once, even with concurrent callers; a failure is kept too, so it is not retried.
  static const WebEngine* const engine = Load();
  return engine;
}

}  // namespace orvalis::ui
