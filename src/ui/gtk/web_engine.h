#pragma once
// WebKitGTK, loaded only when a news page is to be shown: a launcher without a news address
// never maps the web engine's libraries (a tenth of a second of start-up and some 40 MiB of
// resident memory). The functions the news panel calls, resolved from the system's library.

#include <webkit2/webkit2.h>

namespace orvalis::ui {

struct WebEngine {
  decltype(&webkit_website_data_manager_new_ephemeral) website_data_manager_new_ephemeral;
  decltype(&webkit_website_data_manager_set_tls_errors_policy)
      website_data_manager_set_tls_errors_policy;
  decltype(&webkit_web_context_new_with_website_data_manager)
      web_context_new_with_website_data_manager;
  decltype(&webkit_web_context_set_cache_model) web_context_set_cache_model;
  decltype(&webkit_web_view_new_with_context) web_view_new_with_context;
  decltype(&webkit_web_view_new_with_related_view) web_view_new_with_related_view;
  decltype(&webkit_web_view_get_settings) web_view_get_settings;
  decltype(&webkit_settings_set_javascript_can_open_windows_automatically)
      settings_set_javascript_can_open_windows_automatically;
  decltype(&webkit_web_view_load_uri) web_view_load_uri;
  decltype(&webkit_web_view_is_loading) web_view_is_loading;
  decltype(&webkit_web_view_get_uri) web_view_get_uri;
  decltype(&webkit_web_view_get_main_resource) web_view_get_main_resource;
  decltype(&webkit_web_resource_get_response) web_resource_get_response;
  decltype(&webkit_uri_response_get_status_code) uri_response_get_status_code;
  decltype(&webkit_policy_decision_ignore) policy_decision_ignore;
  decltype(&webkit_navigation_policy_decision_get_navigation_action)
      navigation_policy_decision_get_navigation_action;
  decltype(&webkit_navigation_action_get_request) navigation_action_get_request;
  decltype(&webkit_uri_request_get_uri) uri_request_get_uri;
};

// The engine, loaded by the first call; nullptr when the system has no WebKitGTK 4.1.
const WebEngine* LoadWebEngine();

}  // namespace orvalis::ui
