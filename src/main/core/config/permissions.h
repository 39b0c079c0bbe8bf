// The permission authority: what the main window's capability resolves to, and the check every
// bridge call passes before it reaches a service.
//
// The catalogue the capability is resolved against, and the resolution itself, are in
// permission_catalogue.h. The shell calls `check_call` for every call that arrives on its
// command bridge:
//
//   auto route = check_call(context.permissions, name, {"main", "main", origin}, services);
//   if (!route.ok()) return reply->reject(route.error().message());
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/result.h"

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

// One grant of a command: which windows and web views may call it, from which pages. A pattern
// matches a label; `*` stands for any run of characters and `?` for one.
struct AllowedEntry {
  enum class Context {
    local,   // pages of the application's own origin (app_origin.h)
    remote,  // remote pages; no capability of this program grants to them, so it matches none
  };
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  Context context = Context::local;
  // The key in `ResolvedPermissions::command_scopes` of the scope that comes with this grant.
  std::optional<std::string> scope_reference;

  friend bool operator==(const AllowedEntry&, const AllowedEntry&) = default;
};

// Scope entries, structured values such as {"path": "$APPDATA/**"}, that the service applies to
// the arguments of a granted command.
struct Scope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;

  friend bool operator==(const Scope&, const Scope&) = default;
};

// What the capabilities resolve to. Command maps are keyed by "plugin:{service}|{command}".
struct ResolvedPermissions {
  std::map<std::string, std::vector<AllowedEntry>> allowed;
  std::map<std::string, std::vector<AllowedEntry>> denied;
  bool app_command_check = false;
  std::map<std::string, Scope> command_scopes;  // by `AllowedEntry::scope_reference`
  std::map<std::string, Scope> global_scopes;   // by service name
};

// "plugin:{service}|{command}".
std::string command_key(std::string_view service, std::string_view command);

// Decides one call: the route for a granted service call or an own command, or the error the
// call is rejected with.
//
// - A service call ("plugin:" names) is granted when an allowed entry of its key matches the
//   source (window or web-view label, and context) and no denied entry does; otherwise it fails
//   with permission_denied "Command {key} not allowed by ACL". A granted call to a service that
//   is not in `registered` (service names such as "dialog") fails with not_found
//   "plugin {service} not found".
// - An own command (any other name) goes to the dispatcher without an entry unless
//   `app_command_check` is on, but only from a page of the application's own origin; from any
//   other page it fails with permission_denied "Command {name} not allowed from {origin}".
//
// Pure; any thread.
Result<CallRoute> check_call(const ResolvedPermissions& permissions, std::string_view command,
                             const CallSource& source, const std::set<std::string>& registered);

}  // namespace inkmere
