// The application context: everything compiled in that the shell needs to open the window,
// serve the interface and check interface calls. Built once per process at start-up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/config/app_config.h"
#include "core/config/assets.h"
#include "core/config/csp.h"
#include "core/config/permission_catalogue.h"
#include "core/config/permissions.h"
#include "core/config/window_icon.h"

namespace inkmere {

struct AppContext {
  AppConfig config;
  ContentSecurityPolicy policy;
  const AssetTable* assets = nullptr;  // not owned; the generated table lives for the process
  WindowIcon icon;
  ResolvedPermissions permissions;
  PermissionCatalogue catalogue;  // what `permissions` was resolved against
};

// The embedded configuration texts (defined in the generated sources).
std::string_view embedded_app_config_json();
std::string_view embedded_csp_json();
std::string_view embedded_capability_main_json();
std::string_view embedded_permissions_core_json();
std::string_view embedded_permissions_core_app_json();
std::string_view embedded_permissions_core_event_json();
std::string_view embedded_permissions_core_image_json();
std::string_view embedded_permissions_core_menu_json();
std::string_view embedded_permissions_core_path_json();
std::string_view embedded_permissions_core_resources_json();
std::string_view embedded_permissions_core_tray_json();
std::string_view embedded_permissions_core_webview_json();
std::string_view embedded_permissions_core_window_json();
std::string_view embedded_permissions_dialog_json();
std::string_view embedded_permissions_fs_json();
std::string_view embedded_permissions_shell_json();

// Builds the context from the embedded configuration texts and the given asset table.
Result<AppContext> build_app_context(const AssetTable& assets);

}  // namespace inkmere
