// The shell's app service: what the page may ask about the running application.
//
// The answers come from the compiled-in configuration (app_config.h): `name` the product name,
// `version` the application version, `identifier`; `toolkit_version` the version of the shell
// the backend runs on; `bundle_type` how the application was packaged (null: this build is a
// plain executable, not an installer package); `supports_multiple_windows` false (the host opens
// one window).
//
//   Result<nlohmann::json> name = app_query(config, "webkitgtk 2.50.1", "name", args);
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/result.h"
#include "core/config/app_config.h"

namespace inkmere {

// Runs one query. An unknown command is not_found; `register_listener` and `remove_listener`
// answer "not supported" (this shell has no application events to listen to).
Result<nlohmann::json> app_query(const AppConfig& config, std::string_view toolkit_version,
                                 std::string_view command, const nlohmann::json& args);

// The error of a granted command this shell does not carry.
Error not_supported(std::string_view service, std::string_view command);

}  // namespace inkmere
