/*
 * Parses the embedded configuration, then the security policy; either failure ends the build.
 */
#include "app_context.h"

namespace inkmere {

Result<AppContext> build_app_context(const AssetTable& assets) {
  AppContext context;
  ASSIGN_OR_RETURN(context.config, parse_app_config(embedded_app_config_json()));
  ASSIGN_OR_RETURN(context.policy, parse_content_security_policy(embedded_csp_json()));
  // Kept by address: the table must outlive the context.
  context.assets = &assets;
  context.icon = default_window_icon();
  return context;
}

}  // namespace inkmere
