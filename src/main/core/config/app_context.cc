/*
 * Assembles the application context from the embedded texts: configuration, page policy,
 * permission catalogue and the main window's resolved permissions. The first text that fails to
 * parse or resolve ends the build, so a caller gets a complete context or an error.
 */
#include "core/config/app_context.h"

namespace inkmere {
namespace {

// The compiled-in permission manifests, in the byte order of their service keys.
std::vector<std::string_view> embedded_permission_manifests() {
  // A manifest's position here is the number that its early parse errors report, counted from 0.
  return {
      embedded_permissions_core_json(),           embedded_permissions_core_app_json(),
      embedded_permissions_core_event_json(),     embedded_permissions_core_image_json(),
      embedded_permissions_core_menu_json(),      embedded_permissions_core_path_json(),
      embedded_permissions_core_resources_json(), embedded_permissions_core_tray_json(),
      embedded_permissions_core_webview_json(),   embedded_permissions_core_window_json(),
      embedded_permissions_dialog_json(),         embedded_permissions_fs_json(),
      embedded_permissions_shell_json(),
  };
}

}  // namespace

Result<AppContext> build_app_context(const AssetTable& assets) {
  AppContext context;
  ASSIGN_OR_RETURN(context.config, parse_app_config(embedded_app_config_json()));
  ASSIGN_OR_RETURN(context.policy, parse_content_security_policy(embedded_csp_json()));
  ASSIGN_OR_RETURN(context.catalogue, build_permission_catalogue(embedded_permission_manifests()));
  ASSIGN_OR_RETURN(Capability main_window, parse_capability(embedded_capability_main_json()));
  // The catalogue has to be built before this step, because the capability holds only references
  // that are looked up in it.
  ASSIGN_OR_RETURN(context.permissions, resolve_capability(context.catalogue, main_window));
  // Only the address is kept, so the table passed in must outlive the context.
  context.assets = &assets;
  context.icon = default_window_icon();
  return context;
}

}  // namespace inkmere
