// The permission catalogue of the shell's services and the resolution of a capability against
// it.
//
// The catalogue is compiled in as one JSON manifest per service key (config/permissions/) and
// built once, while the application context is built; it is only read afterwards, so readers on
// any thread need no lock. A manifest may state its permissions compactly: "commandPermissions"
// names commands that each get an "allow-" and a "deny-" permission, and "scopeFolders" (the
// file service) names base folders that each get three scope permissions and one permission set
// per listed ending. `build_permission_catalogue` expands both forms.
//
//   ASSIGN_OR_RETURN(PermissionCatalogue catalogue, build_permission_catalogue(texts));
//   ASSIGN_OR_RETURN(Capability main, parse_capability(capability_text));
//   ASSIGN_OR_RETURN(ResolvedPermissions resolved, resolve_capability(catalogue, main));
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/result.h"
#include "core/config/permissions.h"

namespace inkmere {

// Allows and denies commands of its manifest's service, and may carry scope entries.
struct Permission {
  std::optional<std::uint64_t> version;
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::vector<nlohmann::json>> allowed_scope;
  std::optional<std::vector<nlohmann::json>> denied_scope;
  std::optional<std::vector<std::string>> platforms;  // absent: every platform
};

// Members are bare identifiers of permissions or sets of the same manifest, or references
// "{service key}:{identifier}" into another manifest.
struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> sets;
  std::optional<nlohmann::json> global_scope_schema;

  // A permission by its identifier, or null.
  const Permission* permission(std::string_view identifier) const;
  // A set by its identifier, "default" naming the default set; or null.
  const PermissionSet* set(std::string_view identifier) const;
};

struct PermissionCatalogue {
  std::map<std::string, PermissionManifest, std::less<>> manifests;  // by service key

  // A manifest by its service key ("core:window", "fs"), or null.
  const PermissionManifest* manifest(std::string_view key) const;
};

// Builds the catalogue from manifest texts, each carrying its own "key". Fails with
// invalid_argument naming the manifest for a malformed text, an unknown member, a malformed or
// repeated identifier, a repeated service key, or a set member that names nothing.
Result<PermissionCatalogue> build_permission_catalogue(const std::vector<std::string_view>& texts);

// The service name of a manifest's commands: the key without a leading "core:".
std::string service_of_manifest(std::string_view key);

// One command that a permission allows or denies, with that permission's scope entries.
struct CommandGrant {
  std::string service;     // "fs"
  std::string command;     // "mkdir"
  std::string permission;  // the permission that names it, "fs:create-app-specific-dirs"
  Scope scope;

  friend bool operator==(const CommandGrant&, const CommandGrant&) = default;
};

// What one permission or set resolves to, in the order of its members; a permission reached
// twice counts once.
struct ResolvedGrants {
  std::vector<CommandGrant> allowed;
  std::vector<CommandGrant> denied;
  // Scope entries of permissions that name no command; they hold for their whole service.
  std::map<std::string, Scope> global_scopes;  // by service name
};

// Resolves a reference "{service key}:{identifier}" ("core:window:default", "fs:allow-app-read").
// Fails with not_found for a reference that names no manifest, permission or set.
Result<ResolvedGrants> resolve_permission(const PermissionCatalogue& catalogue,
                                          std::string_view reference);

// Grants permissions of the catalogue to windows and web views, for pages of one context.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;   // window label patterns
  std::vector<std::string> webviews;  // web-view label patterns
  AllowedEntry::Context context = AllowedEntry::Context::local;
  std::vector<std::string> permissions;  // references, as for `resolve_permission`
};

// Reads a capability text (config/capabilities/). Only the local context is accepted.
Result<Capability> parse_capability(std::string_view text);

// One allowed (or denied) entry per command of the capability's permissions, keyed by
// `command_key`. Scope entries that come with a grant land in `command_scopes` under the
// granting permission's reference; those of command-less permissions in `global_scopes`. The
// host's own commands stay outside the check (`app_command_check` off).
Result<ResolvedPermissions> resolve_capability(const PermissionCatalogue& catalogue,
                                               const Capability& capability);

}  // namespace inkmere
