#include "core/services/app_queries.h"

#include <string>

namespace inkmere {

Error not_supported(std::string_view service, std::string_view command) {
  return {ErrorCode::unavailable, "Command plugin:" + std::string(service) + "|" +
                                      std::string(command) + " is not supported by this shell"};
}

Result<nlohmann::json> app_query(const AppConfig& config, std::string_view toolkit_version,
                                 std::string_view command, const nlohmann::json& /*args*/) {
  if (command == "name") return nlohmann::json(config.product_name);
  if (command == "version") return nlohmann::json(config.version.to_string());
  if (command == "identifier") return nlohmann::json(config.identifier);
  if (command == "toolkit_version") return nlohmann::json(std::string(toolkit_version));
  if (command == "bundle_type") return nlohmann::json(nullptr);
  if (command == "supports_multiple_windows") return nlohmann::json(false);
  if (command == "register_listener" || command == "remove_listener") {
    return not_supported("app", command);
  }
  return not_found("Command plugin:app|" + std::string(command) + " not found");
}

}  // namespace inkmere
