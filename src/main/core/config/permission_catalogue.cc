/*
 * Reads permission manifests into a catalogue and expands a window's capability into the commands
 * and path scopes it allows or denies. Each manifest passes through a builder that accepts listed
 * permissions as well as ones generated from command names and folder tables, and refuses clashing
 * names. Once all manifests are present, each set is resolved as a trial, so dangling or circular
 * references surface while the catalogue is built. A capability is then resolved reference by
 * reference: sets are followed down to single permissions, whose grants are merged by command and
 * by service.
 */
#include "core/config/permission_catalogue.h"

#include <algorithm>
#include <initializer_list>
#include <set>

#include "core/config/config_reader.h"

namespace inkmere {
namespace {

using nlohmann::json;

// This name is reserved: set lookup sends it to the separate default set, and the builder refuses
// it for ordinary permissions and sets.
constexpr std::string_view k_default_set = "default";
constexpr std::string_view k_core_prefix = "core:";

// Lower-case ASCII words (letters and digits) joined by single `separator`s.
bool is_word_list(std::string_view text, char separator) {
  // Checking both ends here leaves the loop only doubled separators to catch: with '-', "read-all"
  // passes while "-read", "read-" and "read--all" fail.
  if (text.empty() || text.front() == separator || text.back() == separator) return false;
  char previous = 0;
  for (char c : text) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!word && !(c == separator && previous != separator)) return false;
    previous = c;
  }
  return true;
}

// One leading "core:" is allowed and the rest must be plain words, so "core", "fs" and
// "core:window" pass, while "core:" and "a:b" do not.
bool is_service_key(std::string_view key) {
  if (key.starts_with(k_core_prefix)) key.remove_prefix(k_core_prefix.size());
  return is_word_list(key, '-');
}

// Turns "read_file" into "read-file". Valid command names contain no hyphen, so two different
// commands cannot end up with the same permission name.
std::string hyphenated(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

std::string at(std::string_view path, size_t index) {
  return std::string(path) + "[" + std::to_string(index) + "]";
}

// Rejects members the reader does not know, so a misspelt key cannot drop a grant unnoticed.
Status only_members(const json& object, std::initializer_list<std::string_view> known,
                    std::string_view path) {
  // The kind check also serves the callers, which go on to look up members and rely on having an
  // object. Whether required members are present is left to the later reads.
  if (!object.is_object()) return invalid_argument(std::string(path) + " is not an object");
  for (const auto& item : object.items()) {
    if (std::find(known.begin(), known.end(), item.key()) == known.end())
      return invalid_argument(std::string(path) + ": unknown member \"" + item.key() + "\"");
  }
  return Ok{};
}

// The member `key` as a list of texts, each passing `valid`; an absent member is an empty list.
template <typename Valid>
Result<std::vector<std::string>> read_texts(const json& object, std::string_view key,
                                            std::string_view path, Valid valid) {
  std::vector<std::string> out;
  auto it = object.find(key);
  // Only an absent member counts as an empty list; null or a single text fails the array check
  // below.
  if (it == object.end()) return out;
  const std::string where = std::string(path) + "." + std::string(key);
  if (!it->is_array()) return invalid_argument(where + " is not an array");
  for (size_t i = 0; i < it->size(); ++i) {
    const json& item = (*it)[i];
    // The kind is tested first because converting a non-string would throw instead of producing an
    // error result.
    if (!item.is_string() || !valid(item.get<std::string>()))
      return invalid_argument(at(where, i) + " is not a valid name");
    out.push_back(item.get<std::string>());
  }
  return out;
}

bool is_identifier(const std::string& text) {
  return is_word_list(text, '-');
}
bool is_command(const std::string& text) {
  return is_word_list(text, '_');
}

// A set member: a bare identifier, or "{service key}:{identifier}".
bool is_member(const std::string& text) {
  // The last colon is the divider because a service key may contain one itself:
  // "core:window:allow-close" splits into "core:window" and "allow-close".
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return is_identifier(text);
  return is_service_key(std::string_view(text).substr(0, colon)) &&
         is_identifier(text.substr(colon + 1));
}

// A reference from outside any manifest: "{service key}:{identifier}".
bool is_reference(const std::string& text) {
  // A bare identifier is refused because, outside a manifest, there is no service it could belong
  // to.
  return text.find(':') != std::string::npos && is_member(text);
}

Result<const json*> optional_array(const json& object, std::string_view key,
                                   std::string_view path) {
  // A null pointer means that the member is absent, which callers treat as nothing to add; a
  // member of the wrong kind is still an error.
  if (!object.contains(key)) return static_cast<const json*>(nullptr);
  return config::read_array(object, key, path);
}

Result<std::vector<json>> read_scope_entries(const json& scope, std::string_view key,
                                             std::string_view path) {
  ASSIGN_OR_RETURN(const json* entries, config::read_array(scope, key, path));
  std::vector<json> out;
  for (size_t i = 0; i < entries->size(); ++i) {
    const json& entry = (*entries)[i];
    const std::string where = at(std::string(path) + "." + std::string(key), i);
    RETURN_IF_ERROR(only_members(entry, {"path"}, where));
    ASSIGN_OR_RETURN(std::string pattern, config::read_string(entry, "path", where));
    if (pattern.empty()) return invalid_argument(where + ".path is empty");
    // The whole JSON object is kept, not just its path, and later steps compare these objects for
    // equality to drop repeats.
    out.push_back(entry);
  }
  return out;
}

// Collects the permissions and sets of one manifest and guards their names. Items may be added in
// any order, but finish must come last: it compares the two groups with each other and gives the
// manifest away.
class ManifestBuilder {
 public:
  explicit ManifestBuilder(std::string key) : m_key(std::move(key)) {}

  Status add_permission(Permission permission) {
    // Generated and listed permissions share this map, so a listed "allow-read" clashes with the
    // one generated for the command "read".
    if (m_manifest.permissions.count(permission.identifier) != 0)
      return invalid_argument(m_key + ": permission " + permission.identifier +
                              " is defined twice");
    // The key needs its own copy, since the permission that holds the identifier is moved in the
    // same call.
    auto id = permission.identifier;
    m_manifest.permissions.emplace(std::move(id), std::move(permission));
    return Ok{};
  }

  Status add_set(PermissionSet set) {
    if (m_manifest.sets.count(set.identifier) != 0)
      return invalid_argument(m_key + ": permission set " + set.identifier + " is defined twice");
    auto id = set.identifier;
    m_manifest.sets.emplace(std::move(id), std::move(set));
    return Ok{};
  }

  // Kept apart from the named sets; a second call would replace the first list.
  void set_default(std::vector<std::string> members) {
    m_manifest.default_set = PermissionSet{std::string(k_default_set), "", std::move(members)};
  }

  // Callable only on an expiring builder, because the manifest is moved out and the builder is of
  // no use afterwards.
  Result<PermissionManifest> finish() && {
    if (m_manifest.permissions.count(k_default_set) != 0 || m_manifest.sets.count(k_default_set))
      return invalid_argument(m_key + ": \"default\" names only the default set");
    // Resolving a reference tries sets before permissions, so a permission sharing a set's name
    // could never be reached.
    for (const auto& item : m_manifest.sets) {
      if (m_manifest.permissions.count(item.first) != 0)
        return invalid_argument(m_key + ": " + item.first + " names both a permission and a set");
    }
    return std::move(m_manifest);
  }

 private:
  std::string m_key;
  PermissionManifest m_manifest;
};

// "commandPermissions": each command C, or {"command": C, "alsoAllows": [...]}, becomes
// "allow-C" (allowing C and the extra commands) and "deny-C" (denying C only).
Status add_command_permissions(ManifestBuilder& builder, const json& list, std::string_view path) {
  // Kept in two groups so that the allowing permissions are all added before the denying ones.
  std::vector<Permission> allows, denies;
  for (size_t i = 0; i < list.size(); ++i) {
    const json& item = list[i];
    const std::string where = at(path, i);
    std::string command;
    std::vector<std::string> also;
    if (item.is_string()) {
      command = item.get<std::string>();
    } else {
      RETURN_IF_ERROR(only_members(item, {"command", "alsoAllows"}, where));
      ASSIGN_OR_RETURN(command, config::read_string(item, "command", where));
      ASSIGN_OR_RETURN(also, read_texts(item, "alsoAllows", where, is_command));
    }
    // Covers both the short and the object form, and has to precede the naming below, which
    // assumes a valid command.
    if (!is_command(command)) return invalid_argument(where + " is not a valid command name");
    Permission allow;
    allow.identifier = "allow-" + hyphenated(command);
    // For the command "open" with "alsoAllows" ["close"], "allow-open" allows both commands, while
    // "deny-open" denies just "open".
    allow.allowed_commands = {command};
    allow.allowed_commands.insert(allow.allowed_commands.end(), also.begin(), also.end());
    allows.push_back(std::move(allow));
    Permission deny;
    deny.identifier = "deny-" + hyphenated(command);
    deny.denied_commands = {command};
    denies.push_back(std::move(deny));
  }
  for (auto* group : {&allows, &denies}) {
    for (auto& permission : *group) RETURN_IF_ERROR(builder.add_permission(std::move(permission)));
  }
  return Ok{};
}

// Adds permissions written out in full. "allow", "deny" and "scope" may each be left out; a
// permission that names no command at all later applies its scope to the whole service.
Status add_listed_permissions(ManifestBuilder& builder, const json& list, std::string_view path) {
  for (size_t i = 0; i < list.size(); ++i) {
    const json& item = list[i];
    const std::string where = at(path, i);
    RETURN_IF_ERROR(only_members(item, {"identifier", "allow", "deny", "scope"}, where));
    Permission permission;
    ASSIGN_OR_RETURN(permission.identifier, config::read_string(item, "identifier", where));
    if (!is_identifier(permission.identifier))
      return invalid_argument(where + ".identifier is not a valid identifier");
    ASSIGN_OR_RETURN(permission.allowed_commands, read_texts(item, "allow", where, is_command));
    ASSIGN_OR_RETURN(permission.denied_commands, read_texts(item, "deny", where, is_command));
    // An absent scope list leaves its optional field unset, while a list that is present but empty
    // sets it. The resolver treats both as no entries.
    if (item.contains("scope")) {
      const std::string scope_path = where + ".scope";
      ASSIGN_OR_RETURN(const json* scope, config::read_object(item, "scope", where));
      RETURN_IF_ERROR(only_members(*scope, {"allow", "deny"}, scope_path));
      if (scope->contains("allow")) {
        ASSIGN_OR_RETURN(permission.allowed_scope, read_scope_entries(*scope, "allow", scope_path));
      }
      if (scope->contains("deny")) {
        ASSIGN_OR_RETURN(permission.denied_scope, read_scope_entries(*scope, "deny", scope_path));
      }
    }
    RETURN_IF_ERROR(builder.add_permission(std::move(permission)));
  }
  return Ok{};
}

Status add_listed_sets(ManifestBuilder& builder, const json& list, std::string_view path) {
  for (size_t i = 0; i < list.size(); ++i) {
    const json& item = list[i];
    const std::string where = at(path, i);
    RETURN_IF_ERROR(only_members(item, {"identifier", "permissions"}, where));
    PermissionSet set;
    ASSIGN_OR_RETURN(set.identifier, config::read_string(item, "identifier", where));
    if (!is_identifier(set.identifier))
      return invalid_argument(where + ".identifier is not a valid identifier");
    // Only the form of the members is checked here. Whether they exist can be decided only after
    // all manifests are read, since a set may refer to another service.
    ASSIGN_OR_RETURN(set.members, read_texts(item, "permissions", where, is_member));
    RETURN_IF_ERROR(builder.add_set(std::move(set)));
  }
  return Ok{};
}

// The three scope permissions of a base folder: what they are called after "scope-{name}" and
// which entries each variable V of the folder gets.
struct ScopeKind {
  std::string_view name;    // as the folder sets refer to it
  std::string_view suffix;  // of the permission identifier
  std::vector<std::string_view> patterns;
};
// Built on first use and kept for the life of the process. Parsing finds a kind by its name, and
// the suffix then joins a folder's sets to its scope permissions.
const std::vector<ScopeKind>& scope_kinds() {
  static const std::vector<ScopeKind> kinds = {
      {"plain", "", {"", "/*"}},                 // the folder and the entries directly inside it
      {"index", "-index", {""}},                 // the folder itself
      {"recursive", "-recursive", {"", "/**"}},  // the folder and everything below it
  };
  return kinds;
}

// "scopeFolders": {"folders": [{"name", "variables"}], "sets": [{"ending", "permissions",
// "scope"}]}. Each folder gets "scope-{name}", "scope-{name}-index" and
// "scope-{name}-recursive", and one set "allow-{name}{ending}" per listed ending whose members
// are the listed permissions followed by the folder's scope permission of the named kind.
Status add_scope_folders(ManifestBuilder& builder, const json& table, std::string_view path) {
  // The set templates are read first and then applied to each folder. Two folders with three
  // templates give six scope permissions, three for each folder, and six sets.
  RETURN_IF_ERROR(only_members(table, {"folders", "sets"}, path));
  ASSIGN_OR_RETURN(const json* folders, config::read_array(table, "folders", path));
  ASSIGN_OR_RETURN(const json* sets, config::read_array(table, "sets", path));

  // A set template that is not yet tied to a folder; the folder's name and scope permission are
  // filled in later.
  struct FolderSet {
    std::string ending;
    std::vector<std::string> members;
    std::string_view kind_suffix;
  };
  std::vector<FolderSet> folder_sets;
  for (size_t i = 0; i < sets->size(); ++i) {
    const json& item = (*sets)[i];
    const std::string where = at(std::string(path) + ".sets", i);
    RETURN_IF_ERROR(only_members(item, {"ending", "permissions", "scope"}, where));
    FolderSet set;
    ASSIGN_OR_RETURN(set.ending, config::read_string(item, "ending", where));
    // The length test must come first, because taking the text after the hyphen would throw on an
    // empty ending.
    if (set.ending.size() < 2 || set.ending.front() != '-' || !is_identifier(set.ending.substr(1)))
      return invalid_argument(where + ".ending is not a valid ending");
    // Only bare identifiers are accepted here, so these members refer to permissions or sets of
    // the same manifest.
    ASSIGN_OR_RETURN(set.members, read_texts(item, "permissions", where, is_identifier));
    ASSIGN_OR_RETURN(std::string kind, config::read_string(item, "scope", where));
    const auto& kinds = scope_kinds();
    auto found = std::find_if(kinds.begin(), kinds.end(),
                              [&](const ScopeKind& k) { return k.name == kind; });
    if (found == kinds.end()) return invalid_argument(where + ".scope names no scope kind");
    // The view refers to a string literal, so it stays valid when the template is moved into the
    // list.
    set.kind_suffix = found->suffix;
    folder_sets.push_back(std::move(set));
  }

  for (size_t i = 0; i < folders->size(); ++i) {
    const json& folder = (*folders)[i];
    const std::string where = at(std::string(path) + ".folders", i);
    RETURN_IF_ERROR(only_members(folder, {"name", "variables"}, where));
    ASSIGN_OR_RETURN(std::string name, config::read_string(folder, "name", where));
    if (!is_identifier(name)) return invalid_argument(where + ".name is not a valid identifier");
    ASSIGN_OR_RETURN(std::vector<std::string> variables,
                     read_texts(folder, "variables", where, [](const std::string& v) {
                       // Each variable needs a "$" and at least one more character; its name is
                       // not checked further.
                       return v.size() > 1 && v.front() == '$';
                     }));
    // Without a variable the folder's scope permissions would have no entries to grant.
    if (variables.empty()) return invalid_argument(where + ".variables is empty");

    const std::string scope_id = "scope-" + name;
    for (const auto& kind : scope_kinds()) {
      std::vector<json> entries;
      for (const auto& variable : variables) {
        for (auto pattern : kind.patterns)
          entries.push_back(json{{"path", variable + std::string(pattern)}});
      }
      Permission scope;
      scope.identifier = scope_id + std::string(kind.suffix);
      scope.allowed_scope = std::move(entries);
      RETURN_IF_ERROR(builder.add_permission(std::move(scope)));
    }
    for (const auto& set : folder_sets) {
      // The template's members are copied because the same template serves the next folder as
      // well.
      std::vector<std::string> members = set.members;
      // Folder "home", ending "-read" and the recursive kind give the set "allow-home-read", whose
      // last member is "scope-home-recursive".
      members.push_back(scope_id + std::string(set.kind_suffix));
      RETURN_IF_ERROR(
          builder.add_set(PermissionSet{"allow-" + name + set.ending, "", std::move(members)}));
    }
  }
  return Ok{};
}

Result<std::pair<std::string, PermissionManifest>> parse_manifest(std::string_view text,
                                                                  size_t index) {
  // Until the key has been read, only the manifest's position can identify it in errors; later
  // messages use the key.
  const std::string label = "permission manifest " + std::to_string(index);
  ASSIGN_OR_RETURN(json root, config::parse_json_text(text, label));
  RETURN_IF_ERROR(only_members(
      root, {"key", "default", "commandPermissions", "permissions", "sets", "scopeFolders"},
      label));
  ASSIGN_OR_RETURN(std::string key, config::read_string(root, "key", label));
  if (!is_service_key(key))
    return invalid_argument(label + ": \"" + key + "\" is not a valid service key");

  // The builder takes a copy, as the key itself is returned with the manifest at the end.
  ManifestBuilder builder(key);
  ASSIGN_OR_RETURN(const json* commands, optional_array(root, "commandPermissions", key));
  if (commands)
    RETURN_IF_ERROR(add_command_permissions(builder, *commands, key + ".commandPermissions"));
  ASSIGN_OR_RETURN(const json* permissions, optional_array(root, "permissions", key));
  if (permissions)
    RETURN_IF_ERROR(add_listed_permissions(builder, *permissions, key + ".permissions"));
  ASSIGN_OR_RETURN(const json* sets, optional_array(root, "sets", key));
  if (sets) RETURN_IF_ERROR(add_listed_sets(builder, *sets, key + ".sets"));
  if (root.contains("scopeFolders")) {
    ASSIGN_OR_RETURN(const json* folders, config::read_object(root, "scopeFolders", key));
    RETURN_IF_ERROR(add_scope_folders(builder, *folders, key + ".scopeFolders"));
  }
  // A manifest without this member has no default set, so a reference to it fails. An empty list
  // instead creates a set that resolves to nothing.
  if (root.contains("default")) {
    ASSIGN_OR_RETURN(auto members, read_texts(root, "default", key, is_member));
    builder.set_default(std::move(members));
  }
  // All sections must have been added by now, because the checks across permissions and sets run
  // here.
  ASSIGN_OR_RETURN(PermissionManifest manifest, std::move(builder).finish());
  return std::make_pair(std::move(key), std::move(manifest));
}

// Splits a reference at its last colon into service key and identifier.
Result<std::pair<std::string_view, std::string_view>> split_reference(std::string_view reference) {
  const auto colon = reference.rfind(':');
  if (colon == std::string_view::npos)
    return invalid_argument("permission reference " + std::string(reference) + " names no service");
  // Both halves are views into the argument, so its text must outlive them.
  return std::make_pair(reference.substr(0, colon), reference.substr(colon + 1));
}

// Follows a reference depth-first through nested sets and gathers the grants of the permissions it
// reaches. A resolver serves one starting reference: its grants and visited permissions accumulate
// across calls, and after a failure its list of open sets is left as it was.
class Resolver {
 public:
  explicit Resolver(const PermissionCatalogue& catalogue) : m_catalogue(catalogue) {}

  Status resolve(std::string_view key, std::string_view identifier) {
    const std::string reference = std::string(key) + ":" + std::string(identifier);
    const PermissionManifest* manifest = m_catalogue.manifest(key);
    if (manifest == nullptr) return not_found("unknown permission " + reference);

    if (const PermissionSet* set = manifest->set(identifier)) {
      // Only the chain of sets now being expanded is searched. Thus a → b → a is an error, while
      // two sibling sets may both include a third.
      if (std::find(m_open_sets.begin(), m_open_sets.end(), reference) != m_open_sets.end())
        return invalid_argument("permission set " + reference + " includes itself");
      m_open_sets.push_back(reference);
      for (const auto& member : set->members) {
        if (member.find(':') == std::string::npos) {
          // A member without a colon belongs to the manifest of the set that lists it, so the
          // current key is passed on.
          RETURN_IF_ERROR(resolve(key, member));
        } else {
          ASSIGN_OR_RETURN(auto parts, split_reference(member));
          RETURN_IF_ERROR(resolve(parts.first, parts.second));
        }
      }
      // Leaving the set closes it again, so a later sibling may include it without being taken for
      // a loop.
      m_open_sets.pop_back();
      return Ok{};
    }

    const Permission* permission = manifest->permission(identifier);
    if (permission == nullptr) return not_found("unknown permission " + reference);
    // A permission reached through several sets contributes once. Without this, its grants and
    // scope entries would be repeated.
    if (!m_seen.insert(reference).second) return Ok{};
    // Grants carry the short service name while the reference keeps the full key: "core:window" is
    // granted under "window".
    const std::string service = service_of_manifest(key);
    // Each command granted below carries the permission's complete scope, with both its allowed
    // and its denied entries.
    const Scope scope{permission->allowed_scope.value_or(std::vector<json>{}),
                      permission->denied_scope.value_or(std::vector<json>{})};
    for (const auto& command : permission->allowed_commands)
      m_out.allowed.push_back({service, command, reference, scope});
    for (const auto& command : permission->denied_commands)
      m_out.denied.push_back({service, command, reference, scope});
    // A permission without commands has nothing to attach its scope to, so its entries apply to
    // the service as a whole. Where there are commands, the scope stays with them and does not
    // widen the service.
    if (permission->allowed_commands.empty() && permission->denied_commands.empty()) {
      // This lookup creates the service's entry even when the permission has no scope entries;
      // take removes such empty ones.
      Scope& global = m_out.global_scopes[service];
      global.allow.insert(global.allow.end(), scope.allow.begin(), scope.allow.end());
      global.deny.insert(global.deny.end(), scope.deny.begin(), scope.deny.end());
    }
    return Ok{};
  }

  // Moves the collected grants out, so it comes after a successful resolve and ends the resolver's
  // use.
  ResolvedGrants take() && {
    // A scope-only permission without entries leaves no global scope behind.
    std::erase_if(m_out.global_scopes, [](const auto& item) { return item.second == Scope{}; });
    return std::move(m_out);
  }

 private:
  // Held by reference; the catalogue must outlive the resolver.
  const PermissionCatalogue& m_catalogue;
  ResolvedGrants m_out;
  // Full references of the permissions already counted; sets are not recorded here.
  std::set<std::string> m_seen;
  // The sets being expanded, outermost first.
  std::vector<std::string> m_open_sets;
};

template <typename T>
void append_new(std::vector<T>& to, const std::vector<T>& from) {
  // Keeps the order of first appearance and also drops repeats within `from` itself. Each item is
  // compared with the whole target, so the cost grows with the product of the two lengths.
  for (const auto& item : from) {
    if (std::find(to.begin(), to.end(), item) == to.end()) to.push_back(item);
  }
}

}  // namespace

// Returns a pointer into the manifest's own map, or null for an unknown name; it must not be kept
// beyond the manifest.
const Permission* PermissionManifest::permission(std::string_view identifier) const {
  auto it = permissions.find(identifier);
  return it == permissions.end() ? nullptr : &it->second;
}

const PermissionSet* PermissionManifest::set(std::string_view identifier) const {
  // The default set is not in the map, so its name is handled first, and the result is null when
  // the manifest declares none.
  if (identifier == k_default_set) return default_set ? &*default_set : nullptr;
  auto it = sets.find(identifier);
  return it == sets.end() ? nullptr : &it->second;
}

const PermissionManifest* PermissionCatalogue::manifest(std::string_view key) const {
  auto it = manifests.find(key);
  return it == manifests.end() ? nullptr : &it->second;
}

std::string service_of_manifest(std::string_view key) {
  // The prefix includes its colon, so "core:path" becomes "path" while the bare key "core" stays
  // as it is.
  if (key.starts_with(k_core_prefix)) key.remove_prefix(k_core_prefix.size());
  return std::string(key);
}

// Works in two passes, because a set may refer to a manifest that comes later in the list.
Result<PermissionCatalogue> build_permission_catalogue(const std::vector<std::string_view>& texts) {
  PermissionCatalogue catalogue;
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSIGN_OR_RETURN(auto entry, parse_manifest(texts[i], i));
    // Checked explicitly because emplace would silently keep the first manifest and drop the
    // second.
    if (catalogue.manifests.count(entry.first) != 0)
      return invalid_argument("permission manifest " + entry.first + " is given twice");
    catalogue.manifests.emplace(std::move(entry));
  }
  // Every set must resolve: each member names something, and no set contains itself.
  for (const auto& [key, manifest] : catalogue.manifests) {
    std::vector<std::string> set_ids;
    // The default set is stored outside the map and would otherwise miss the check.
    if (manifest.default_set) set_ids.emplace_back(k_default_set);
    for (const auto& item : manifest.sets) set_ids.push_back(item.first);
    for (const auto& id : set_ids) {
      // A fresh resolver for each set keeps visited permissions and open sets from carrying over.
      // The grants are discarded; only the status matters.
      Resolver resolver(catalogue);
      auto status = resolver.resolve(key, id);
      // The message is prefixed with the set where the check began, since the broken member may
      // lie several sets deeper. Even an unknown permission is reported as an invalid argument
      // here.
      if (!status.ok()) return invalid_argument(key + ":" + id + ": " + status.error().message());
    }
  }
  return catalogue;
}

Result<ResolvedGrants> resolve_permission(const PermissionCatalogue& catalogue,
                                          std::string_view reference) {
  // The halves refer into `reference`, which the caller keeps alive during the call.
  ASSIGN_OR_RETURN(auto parts, split_reference(reference));
  Resolver resolver(catalogue);
  RETURN_IF_ERROR(resolver.resolve(parts.first, parts.second));
  return std::move(resolver).take();
}

Result<Capability> parse_capability(std::string_view text) {
  ASSIGN_OR_RETURN(json root, config::parse_json_text(text, "capability"));
  RETURN_IF_ERROR(only_members(
      root, {"identifier", "windows", "webviews", "context", "permissions"}, "capability"));
  Capability capability;
  ASSIGN_OR_RETURN(capability.identifier, config::read_string(root, "identifier", "capability"));
  // The identifier is read first so that the errors below can name the capability.
  const std::string path = "capability " + capability.identifier;
  // Window and web view entries need only be non-empty here; they are stored as written.
  const auto is_pattern = [](const std::string& p) { return !p.empty(); };
  ASSIGN_OR_RETURN(capability.windows, read_texts(root, "windows", path, is_pattern));
  ASSIGN_OR_RETURN(capability.webviews, read_texts(root, "webviews", path, is_pattern));
  // Either list may be empty or absent, but not both, since the capability would then apply to
  // nothing.
  if (capability.windows.empty() && capability.webviews.empty())
    return invalid_argument(path + " names no window or web view");
  ASSIGN_OR_RETURN(std::string context, config::read_string(root, "context", path));
  if (context != "local") return invalid_argument(path + ": context must be \"local\"");
  // References must name their service: "fs:default" is accepted, a bare "default" is not.
  ASSIGN_OR_RETURN(capability.permissions, read_texts(root, "permissions", path, is_reference));
  return capability;
}

// Combines the grants of all the capability's references into lookup tables by command and by
// service. The first reference that fails to resolve ends the work, and no partial result is
// returned.
Result<ResolvedPermissions> resolve_capability(const PermissionCatalogue& catalogue,
                                               const Capability& capability) {
  ResolvedPermissions out;
  out.app_command_check = false;
  // Allowed and denied grants are entered the same way; the caller chooses the map.
  const auto enter = [&](std::map<std::string, std::vector<AllowedEntry>>& map,
                         const std::vector<CommandGrant>& grants) {
    for (const auto& grant : grants) {
      AllowedEntry entry{capability.windows, capability.webviews, capability.context, {}};
      // The scope is stored once under the permission's reference and entries only point to it by
      // name. Commands of the same permission write the same value again, which changes nothing. A
      // grant without a scope leaves the reference unset.
      if (grant.scope != Scope{}) {
        entry.scope_reference = grant.permission;
        out.command_scopes[grant.permission] = grant.scope;
      }
      // Two permissions may grant the same command. Identical entries collapse into one, while
      // those with different scope references are all kept.
      append_new(map[command_key(grant.service, grant.command)], {entry});
    }
  };
  for (const auto& reference : capability.permissions) {
    // Each reference is resolved separately, so a permission shared by two of them arrives twice;
    // the merging below removes the repeats.
    ASSIGN_OR_RETURN(ResolvedGrants grants, resolve_permission(catalogue, reference));
    enter(out.allowed, grants.allowed);
    enter(out.denied, grants.denied);
    for (const auto& [service, scope] : grants.global_scopes) {
      Scope& global = out.global_scopes[service];
      // If two references both contribute {"path": "$A"} to a service, it is listed once, at its
      // first position.
      append_new(global.allow, scope.allow);
      append_new(global.deny, scope.deny);
    }
  }
  return out;
}

}  // namespace inkmere
