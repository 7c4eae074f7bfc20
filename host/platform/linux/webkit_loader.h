// WebKitGTK 4.1, opened at run time so that its absence is a message to the
// user rather than a loader error before the program starts.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "core/status.h"

namespace nevo {

struct WebKitApi {
#define NEVO_WEBKIT_FUNCTIONS(X)                                 \
  X(webkit_web_view_get_type)                                    \
  X(webkit_user_content_manager_new)                             \
  X(webkit_user_script_new)                                      \
  X(webkit_user_script_unref)                                    \
  X(webkit_user_content_manager_add_script)                      \
  X(webkit_user_content_manager_register_script_message_handler) \
  X(webkit_javascript_result_get_js_value)                       \
  X(jsc_value_to_string)                                         \
  X(webkit_web_view_get_settings)                                \
  X(webkit_settings_set_enable_developer_extras)                 \
  X(webkit_web_view_load_uri)                                    \
  X(webkit_web_view_evaluate_javascript)                         \
  X(webkit_web_context_set_automation_allowed)                   \
  X(webkit_automation_session_set_application_info)              \
  X(webkit_application_info_new)                                 \
  X(webkit_application_info_set_name)                            \
  X(webkit_application_info_unref)                               \
  X(webkit_web_view_evaluate_javascript_finish)                  \
  X(jsc_value_is_string)                                         \
  X(webkit_print_operation_new)                                  \
  X(webkit_print_operation_set_page_setup)                       \
  X(webkit_print_operation_get_page_setup)                       \
  X(webkit_print_operation_set_print_settings)                   \
  X(webkit_print_operation_get_print_settings)                   \
  X(webkit_print_operation_run_dialog)                           \
  X(webkit_print_operation_print)                                \
  X(webkit_web_context_new_ephemeral)                            \
  X(webkit_web_view_get_uri)                                     \
  X(webkit_navigation_policy_decision_get_navigation_action)     \
  X(webkit_navigation_action_get_request)                        \
  X(webkit_uri_request_get_uri)                                  \
  X(webkit_policy_decision_use)                                  \
  X(webkit_policy_decision_ignore)
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument is a name, not an expression.
#define NEVO_DECLARE(name) decltype(&::name) name = nullptr;
  NEVO_WEBKIT_FUNCTIONS(NEVO_DECLARE)
#undef NEVO_DECLARE
};

// Opens the library by its file name and finds every function; the error
// names what is missing.
Status loadWebKit(const char* library, WebKitApi* api);

// The library this platform uses.
constexpr const char* kWebKitLibrary = "libwebkit2gtk-4.1.so.0";

}  // namespace nevo
