#include "core/config/permissions.h"

#include <algorithm>

#include "core/config/app_origin.h"

namespace inkmere {
namespace {

constexpr std::string_view k_service_prefix = "plugin:";

// Glob match of a whole label: `*` any run of characters, `?` exactly one.
bool matches_pattern(std::string_view pattern, std::string_view label) {
  size_t p = 0, l = 0;
  size_t star = std::string_view::npos, resume = 0;
  while (l < label.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
      ++p;
      ++l;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      l = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return matches_pattern(pattern, label); });
}

bool entry_matches(const AllowedEntry& entry, const CallSource& source) {
  if (entry.context != AllowedEntry::Context::local || source.origin != k_app_origin) return false;
  return any_matches(entry.window_patterns, source.window_label) ||
         any_matches(entry.webview_patterns, source.webview_label);
}

bool has_matching_entry(const std::map<std::string, std::vector<AllowedEntry>>& map,
                        std::string_view key, const CallSource& source) {
  auto it = map.find(std::string(key));
  if (it == map.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(),
                     [&](const AllowedEntry& entry) { return entry_matches(entry, source); });
}

bool is_granted(const ResolvedPermissions& permissions, std::string_view key,
                const CallSource& source) {
  return has_matching_entry(permissions.allowed, key, source) &&
         !has_matching_entry(permissions.denied, key, source);
}

Error not_allowed_by_acl(std::string_view key) {
  return permission_denied("Command " + std::string(key) + " not allowed by ACL");
}

}  // namespace

std::string command_key(std::string_view service, std::string_view command) {
  std::string key(k_service_prefix);
  key += service;
  key += '|';
  key += command;
  return key;
}

Result<CallRoute> check_call(const ResolvedPermissions& permissions, std::string_view command,
                             const CallSource& source, const std::set<std::string>& registered) {
  if (!command.starts_with(k_service_prefix)) {
    // Own commands carry no grant, so the page's origin is what keeps a remote page (one the
    // main window was navigated to, or a frame) away from the project data and the launcher.
    if (source.origin != k_app_origin) {
      return permission_denied("Command " + std::string(command) + " not allowed from " +
                               std::string(source.origin));
    }
    if (permissions.app_command_check && !is_granted(permissions, command, source))
      return not_allowed_by_acl(command);
    return CallRoute{CallRoute::Target::own_command, {}, std::string(command)};
  }

  if (!is_granted(permissions, command, source)) return not_allowed_by_acl(command);
  const auto name = command.substr(k_service_prefix.size());
  const auto bar = name.find('|');
  // Keys of the resolved maps always hold the bar; a granted key without one is a broken map.
  if (bar == std::string_view::npos) return not_allowed_by_acl(command);
  std::string service(name.substr(0, bar));
  if (registered.find(service) == registered.end())
    return not_found("plugin " + service + " not found");
  return CallRoute{CallRoute::Target::service, std::move(service),
                   std::string(name.substr(bar + 1))};
}

}  // namespace inkmere
