/*
 * Decides on the command's prefix alone: "plugin:" names are refused with the ACL text, others
 * become own-command routes with `service` empty.
 */
#include "permissions.h"

namespace inkmere {

Result<CallRoute> check_call(const ResolvedPermissions&, std::string_view command,
                             const CallSource&, const std::set<std::string>&) {
  if (command.starts_with("plugin:")) {
    return permission_denied("Command " + std::string(command) + " not allowed by ACL");
  }
  return CallRoute{CallRoute::Target::own_command, {}, std::string(command)};
}

}  // namespace inkmere
