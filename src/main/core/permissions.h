// The permission authority: the compiled-in catalogue, what the main window's capability
// resolves to, and the check every bridge call passes before it reaches a service.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace inkmere {

// Where a call comes from, as the shell reports it.
struct CallSource {
  std::string_view window_label;   // "main"
  std::string_view webview_label;  // "main"
  std::string_view origin;         // the calling page's origin, e.g. "sivelo://localhost"
};

// What the check decided for a call that may go on.
struct CallRoute {
  enum class Target { own_command, service };
  Target target = Target::own_command;
  std::string service;  // for a service call: "dialog", "fs", ...
  std::string command;  // the command name without the service prefix
};

// One grant of a command: which windows and web views may call it, from which pages.
struct AllowedEntry {
  enum class Context { local, remote };
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  Context context = Context::local;
};

// What the capabilities resolve to. Maps are keyed by "plugin:{service}|{command}".
struct ResolvedPermissions {
  std::map<std::string, std::vector<AllowedEntry>> allowed;
  std::map<std::string, std::vector<AllowedEntry>> denied;
  bool app_command_check = false;
};

// Decides one call: the route for a granted service call or an own command, or the error text
// the call is rejected with ("Command {key} not allowed by ACL", "plugin {service} not found").
// `registered` names the services the shell carries. Pure; any thread.
Result<CallRoute> check_call(const ResolvedPermissions& permissions, std::string_view command,
                             const CallSource& source, const std::set<std::string>& registered);

}  // namespace inkmere
