/*
 * Checks which commands a window may call, from the embedded manifests to the verdict on a single
 * call. The data takes this path: manifest texts are built into a catalogue, a reference such as
 * "fs:default" resolves in it to grants and scopes, a capability turns its references into maps of
 * allowed and denied entries by command key, and check_call looks up a caller in those maps.
 * Several tests read one shared application context, built on first use; others build small
 * manifests, capabilities or permission maps of their own. Expected lists are written out in the
 * order the code must produce, so a change to the embedded tables has to be repeated here.
 */
#include "core/config/permissions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/config/app_context.h"
#include "core/config/app_origin.h"
#include "core/config/permission_catalogue.h"

namespace inkmere {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The first caller builds the context and later callers get the same object. If the build fails,
// the failure is recorded in the test that happened to call first and an empty context stands in,
// so the tests after it fail on missing entries without naming the cause. The object is never
// deleted, which keeps references into it valid until the process ends.
const AppContext& context() {
  static const AppContext* built = [] {
    auto result = build_app_context(embedded_asset_table());
    EXPECT_TRUE(result.ok()) << result.error().message();
    return new AppContext(result.ok() ? std::move(result).value() : AppContext{});
  }();
  return *built;
}

// The reference points into the shared context, so manifests and permissions taken from it stay
// valid across tests.
const PermissionCatalogue& catalogue() {
  return context().catalogue;
}

// "service|command" for each grant, in order.
std::vector<std::string> commands_of(const std::vector<CommandGrant>& grants) {
  std::vector<std::string> out;
  // Repeated commands are kept, so a command granted twice shows up as two elements and breaks an
  // exact list.
  for (const auto& grant : grants) out.push_back(grant.service + "|" + grant.command);
  return out;
}

// An entry without a "path" member, or with one that is not a string, makes the json library
// throw, which ends the test as failed instead of yielding a shorter list.
std::vector<std::string> paths_of(const std::vector<json>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) out.push_back(entry.at("path").get<std::string>());
  return out;
}

// The order counts: the lists made from it are compared element by element with the scopes in the
// catalogue.
const std::vector<std::string> k_app_folders = {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA",
                                                "$APPCACHE", "$APPLOG"};

std::vector<std::string> app_folders_with(std::string_view suffix) {
  std::vector<std::string> out;
  for (const auto& folder : k_app_folders) {
    out.push_back(folder);
    out.push_back(folder + std::string(suffix));
  }
  return out;
}

// Pins the complete set of commands the main window holds. A new grant in the embedded capability
// or in a default set it names fails here until it is added to the list.
TEST(ResolvedPermissions, MainWindowGetsExactlyTheGrantedCommandsInKeyOrder) {
  // Kept as a vector of pairs instead of a map so that the written order is itself under test. The
  // underscore sorts before lower-case letters and a name sorts before its longer forms:
  // "set_icon" comes before "set_icon_as_template", which comes before
  // "set_icon_with_as_template".
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "toolkit_version", "version"}},
      {"dialog", {"message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"fs", {"write_text_file"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"shell", {"open"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
        "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
        "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
        "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
        "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
        "scale_factor",       "scene_identifier",   "theme",           "title"}},
  };
  std::vector<std::string> expected_keys;
  for (const auto& [service, commands] : expected) {
    for (const auto& command : commands) expected_keys.push_back(command_key(service, command));
  }
  // The list above is written in the order the map must hold: byte order of the keys.
  ASSERT_TRUE(std::is_sorted(expected_keys.begin(), expected_keys.end()));

  // The map is read in two forms: split by service, which gives short failure messages, and as one
  // flat list of keys, which is the strict comparison.
  const ResolvedPermissions& resolved = context().permissions;
  std::map<std::string, std::vector<std::string>> by_service;
  std::vector<std::string> keys;
  for (const auto& [key, entries] : resolved.allowed) {
    keys.push_back(key);
    const auto bar = key.find('|');
    // A key has the form "plugin:service|command", and "plugin:" is 7 characters long. In
    // "plugin:fs|write_text_file" the bar is at index 9, so the service is the 2 characters from
    // index 7, "fs", and the command starts at index 10.
    by_service[key.substr(7, bar - 7)].push_back(key.substr(bar + 1));
  }
  for (const auto& [service, commands] : expected) {
    SCOPED_TRACE(service);
    // The index operator makes an empty list for a service that has no keys, so a lost service
    // fails as a mismatch under its own trace and the loop goes on to the next one.
    EXPECT_THAT(by_service[service], ElementsAreArray(commands));
  }
  // This comparison also catches a service that is granted but not in the expected list, which the
  // loop above would pass over.
  EXPECT_THAT(keys, ElementsAreArray(expected_keys));

  // The one entry each key must have: window pattern "main", no web view patterns, local context
  // and no scope reference. Since ElementsAre asks for exactly one element, a command reached
  // through two permissions of the capability would fail here too.
  const AllowedEntry main_window{{"main"}, {}, AllowedEntry::Context::local, std::nullopt};
  for (const auto& [key, entries] : resolved.allowed) {
    SCOPED_TRACE(key);
    EXPECT_THAT(entries, ElementsAre(main_window));
  }
  // None of the four permissions in the main capability denies a command or brings a scope, so
  // these maps stay empty. A scope appearing here would mean that a permission with folder entries
  // had slipped in.
  EXPECT_THAT(resolved.denied, IsEmpty());
  EXPECT_THAT(resolved.command_scopes, IsEmpty());
  EXPECT_THAT(resolved.global_scopes, IsEmpty());
  // With this flag off, the application's own commands need no entry in the allowed map; the
  // check_call tests below rely on that for list_projects and stream_chat.
  EXPECT_FALSE(resolved.app_command_check);
}

// Pins the size of each manifest, so that a permission lost or added in the embedded tables is
// noticed even if no other test names it.
TEST(PermissionCatalogue, ManifestsHoldTheirPermissionsSetsAndDefaults) {
  struct Shape {
    std::string key;
    size_t permissions;
    size_t sets;
    size_t default_members;
  };
  // The rows stand in the key order of the catalogue. "core" has no permissions of its own, just a
  // default set that points at nine others. A core service has two permissions per command, so the
  // 30 of core:app stand for 15 commands. In fs, 24 folders with six sets each account for 144 of
  // the 151 sets.
  const std::vector<Shape> shapes = {
      {"core", 0, 0, 9},           {"core:app", 30, 0, 8},   {"core:event", 8, 0, 4},
      {"core:image", 10, 0, 5},    {"core:menu", 44, 0, 22}, {"core:path", 16, 0, 8},
      {"core:resources", 2, 0, 1}, {"core:tray", 24, 0, 12}, {"core:webview", 36, 0, 4},
      {"core:window", 156, 0, 28}, {"dialog", 10, 0, 3},     {"fs", 140, 151, 3},
      {"shell", 10, 0, 1},
  };
  std::vector<std::string> keys;
  for (const auto& item : catalogue().manifests) keys.push_back(item.first);
  std::vector<std::string> expected_keys;
  for (const auto& shape : shapes) expected_keys.push_back(shape.key);
  // Compares the full key list, so a manifest that has no row in the table fails here; the loop
  // below looks up just the keys in the table.
  EXPECT_THAT(keys, ElementsAreArray(expected_keys));

  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.key);
    const PermissionManifest* manifest = catalogue().manifest(shape.key);
    // Stops the test on an unknown key, because the checks that follow read through the pointer.
    ASSERT_NE(manifest, nullptr);
    EXPECT_EQ(manifest->permissions.size(), shape.permissions);
    EXPECT_EQ(manifest->sets.size(), shape.sets);
    ASSERT_TRUE(manifest->default_set.has_value());
    EXPECT_EQ(manifest->default_set->identifier, "default");
    EXPECT_EQ(manifest->default_set->description, "");
    EXPECT_EQ(manifest->default_set->members.size(), shape.default_members);
    EXPECT_FALSE(manifest->global_scope_schema.has_value());
    for (const auto& [id, permission] : manifest->permissions) {
      // The identifier is held twice, as the map key and inside the permission, and the two must
      // agree.
      EXPECT_EQ(id, permission.identifier);
      // Three optional members are tested at once: none of the embedded permissions sets a
      // version, a description or platforms. The identifier in the message tells which permission
      // broke the rule.
      EXPECT_FALSE(permission.version || permission.description || permission.platforms) << id;
      EXPECT_FALSE(permission.denied_scope.has_value()) << id;
    }
  }
  // Members that live in another manifest carry its full key, as in "core:path:default", while
  // members of the same manifest are written without one, as in the fs set below. The order
  // matters, since grants are resolved in member order.
  EXPECT_THAT(catalogue().manifest("core")->default_set->members,
              ElementsAre("core:path:default", "core:event:default", "core:window:default",
                          "core:webview:default", "core:app:default", "core:image:default",
                          "core:resources:default", "core:menu:default", "core:tray:default"));
  // The members mix both kinds: the first two are permissions and "deny-default" is itself a set.
  EXPECT_THAT(
      catalogue().manifest("fs")->default_set->members,
      ElementsAre("create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"));
}

// Ties the identifier of a core permission to the command it controls, so that a reference such as
// "core:menu:allow-set-icon" can be read as the command set_icon of the menu service.
TEST(PermissionCatalogue, CoreServicesHaveOneAllowAndOneDenyPermissionPerCommand) {
  for (const auto& [key, manifest] : catalogue().manifests) {
    // The prefix includes the colon, so "core" itself is left out along with dialog, fs and shell.
    // The rule would not hold for those: dialog:allow-confirm grants "message", and
    // fs:allow-write-file grants three commands.
    if (!key.starts_with("core:")) continue;
    SCOPED_TRACE(key);
    for (const auto& [id, permission] : manifest.permissions) {
      SCOPED_TRACE(id);
      const bool allow = id.starts_with("allow-");
      // Has to stop the test, because from here on an identifier that is not "allow-" is taken to
      // be "deny-".
      ASSERT_TRUE(allow || id.starts_with("deny-"));
      const auto& named = allow ? permission.allowed_commands : permission.denied_commands;
      const auto& other = allow ? permission.denied_commands : permission.allowed_commands;
      // Guards the access to the first element below, and rules out a permission that controls
      // several commands at once.
      ASSERT_EQ(named.size(), 1u);
      EXPECT_THAT(other, IsEmpty());
      std::string hyphened = named[0];
      // Commands are written with underscores and identifiers with hyphens. The command "set_icon"
      // becomes "set-icon", which gives the identifiers "allow-set-icon" and "deny-set-icon".
      std::replace(hyphened.begin(), hyphened.end(), '_', '-');
      EXPECT_EQ(id, (allow ? "allow-" : "deny-") + hyphened);
      // Its pair stands beside it.
      const std::string pair = (allow ? "deny-" : "allow-") + hyphened;
      EXPECT_NE(manifest.permission(pair), nullptr);
    }
    // A default set that held a "deny-" member would take a command away from each capability that
    // uses the set, even if another reference grants it, since a denial wins over a grant.
    for (const auto& member : manifest.default_set->members)
      EXPECT_TRUE(member.starts_with("allow-")) << member;
  }
}

// Scope permissions and the sets around them follow one naming pattern per folder. The test spells
// the pattern out for the application folders as a group, then repeats it for each single folder.
TEST(PermissionCatalogue, FolderScopesAndSetsExpandFromTheFolderTable) {
  const PermissionManifest& fs = *catalogue().manifest("fs");
  // Gives the allowed paths of a permission. An unknown identifier records a failure and yields an
  // empty list, so the remaining checks still run; a permission without an allowed scope yields an
  // empty list with no failure of its own.
  const auto entries = [&](std::string_view id) {
    const Permission* permission = fs.permission(id);
    EXPECT_NE(permission, nullptr) << id;
    if (permission == nullptr || !permission->allowed_scope) return std::vector<std::string>{};
    return paths_of(*permission->allowed_scope);
  };
  EXPECT_THAT(entries("scope-app"), ElementsAreArray(app_folders_with("/*")));
  EXPECT_THAT(entries("scope-app-index"), ElementsAreArray(k_app_folders));
  EXPECT_THAT(entries("scope-app-recursive"), ElementsAreArray(app_folders_with("/**")));
  // The two application-folder permissions carry the entries of the app index and recursive rows.
  EXPECT_EQ(entries("create-app-specific-dirs"), entries("scope-app-index"));
  EXPECT_EQ(entries("read-app-specific-dirs-recursive"), entries("scope-app-recursive"));

  // Works like the lambda above, but for sets: an unknown set is reported and then treated as
  // having no members.
  const auto members = [&](std::string_view id) {
    const PermissionSet* set = fs.set(id);
    EXPECT_NE(set, nullptr) << id;
    return set ? set->members : std::vector<std::string>{};
  };
  EXPECT_THAT(members("allow-app-meta-recursive"), ElementsAre("read-meta", "scope-app-recursive"));
  EXPECT_THAT(members("allow-app-meta"), ElementsAre("read-meta", "scope-app-index"));

  // Every single-folder row: its three scope permissions and six sets.
  for (std::string variable :
       {"$APPCACHE", "$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPLOG",   "$AUDIO",
        "$CACHE",    "$CONFIG",    "$DATA",    "$DESKTOP",      "$DOCUMENT", "$DOWNLOAD",
        "$EXE",      "$FONT",      "$HOME",    "$LOCALDATA",    "$LOG",      "$PICTURE",
        "$PUBLIC",   "$RESOURCE",  "$RUNTIME", "$TEMP",         "$TEMPLATE", "$VIDEO"}) {
    SCOPED_TRACE(variable);
    // Drops the dollar sign and shifts the letters to lower case, so "$APPCACHE" gives "appcache"
    // and the scope is "scope-appcache". The arithmetic works for the letters A to Z alone: 'D' is
    // 68, and 68 - 65 + 97 is 100, 'd'. A folder name with a digit or an underscore would need
    // another conversion.
    std::string k = variable.substr(1);
    std::transform(k.begin(), k.end(), k.begin(),
                   [](char c) { return static_cast<char>(c - 'A' + 'a'); });
    EXPECT_THAT(entries("scope-" + k), ElementsAre(variable, variable + "/*"));
    EXPECT_THAT(entries("scope-" + k + "-index"), ElementsAre(variable));
    EXPECT_THAT(entries("scope-" + k + "-recursive"), ElementsAre(variable, variable + "/**"));
    EXPECT_THAT(members("allow-" + k + "-meta"), ElementsAre("read-meta", "scope-" + k + "-index"));
    EXPECT_THAT(members("allow-" + k + "-meta-recursive"),
                ElementsAre("read-meta", "scope-" + k + "-recursive"));
    EXPECT_THAT(members("allow-" + k + "-read"), ElementsAre("read-all", "scope-" + k));
    EXPECT_THAT(members("allow-" + k + "-read-recursive"),
                ElementsAre("read-all", "scope-" + k + "-recursive"));
    EXPECT_THAT(members("allow-" + k + "-write"), ElementsAre("write-all", "scope-" + k));
    EXPECT_THAT(members("allow-" + k + "-write-recursive"),
                ElementsAre("write-all", "scope-" + k + "-recursive"));
  }
  EXPECT_THAT(members("deny-default"),
              ElementsAre("deny-webview-data-linux", "deny-webview-data-windows"));
  // The first and last keys bound the maps in byte order. "deny-default" can be the last set
  // because the two "deny-webview-data" members it names are permissions, not sets; as sets they
  // would sort after it.
  EXPECT_EQ(fs.sets.begin()->first, "allow-app-meta");
  EXPECT_EQ(fs.sets.rbegin()->first, "deny-default");
  EXPECT_EQ(fs.permissions.rbegin()->first, "write-files");
}

// Resolves the fs default set down to commands with their scopes. "mkdir" comes from its first
// member and the reading commands from its second; "deny-default" adds neither a grant nor a
// denial.
TEST(PermissionCatalogue, FileDefaultSetGrantsTheAppFoldersOnly) {
  auto resolved = resolve_permission(catalogue(), "fs:default");
  ASSERT_TRUE(resolved.ok()) << resolved.error().message();
  EXPECT_THAT(commands_of(resolved->allowed),
              ElementsAre("fs|mkdir", "fs|read_dir", "fs|read_file", "fs|read_text_file",
                          "fs|read_text_file_lines", "fs|read_text_file_lines_next", "fs|exists"));
  for (const auto& grant : resolved->allowed) {
    SCOPED_TRACE(grant.command);
    EXPECT_THAT(
        paths_of(grant.scope.allow),
        ElementsAreArray(grant.command == "mkdir" ? k_app_folders : app_folders_with("/**")));
    EXPECT_THAT(grant.scope.deny, IsEmpty());
  }
  EXPECT_THAT(resolved->denied, IsEmpty());
  // The folder entries belong to the permissions that grant the commands, so they arrive in the
  // scope of each grant and leave no scope for the service as a whole. Compare fs:allow-app-read
  // in the next test, where the scope stands in a member of its own.
  EXPECT_THAT(resolved->global_scopes, IsEmpty());
}

// Runs references of each form through the resolver: default sets, single permissions and folder
// sets. Commands are compared in the order of the manifest, which is not sorted: core:app:default
// begins with "version".
TEST(PermissionCatalogue, ReferencesResolveToTheirOwnServicesCommands) {
  // Empty lists are real expectations here: the resolver must return nothing for them, not merely
  // something that was left unchecked.
  struct Case {
    std::string reference;
    std::vector<std::string> allowed;
    std::vector<std::string> denied;
    std::vector<std::string> global_scope;  // of the reference's own service
  };
  // Shared by the cases that include "read-all". The list is flat, so the position of each command
  // must match the permission as well.
  const std::vector<std::string> read_all = {"fs|read_dir",
                                             "fs|read_file",
                                             "fs|read",
                                             "fs|open",
                                             "fs|read_text_file",
                                             "fs|read_text_file_lines",
                                             "fs|read_text_file_lines_next",
                                             "fs|seek",
                                             "fs|stat",
                                             "fs|lstat",
                                             "fs|fstat",
                                             "fs|exists",
                                             "fs|watch",
                                             "fs|unwatch"};
  const std::vector<std::string> read_meta = {"fs|read_dir", "fs|stat",   "fs|lstat",
                                              "fs|fstat",    "fs|exists", "fs|size"};
  // A reference and its commands need not share a name. "core:menu:allow-set-icon" drops "core:"
  // and grants "menu|set_icon", and both dialog:deny-ask and dialog:allow-confirm act on
  // "message". Allow and deny may also differ in reach: fs:allow-write-file grants three commands,
  // while fs:deny-write-file denies one. "fs:deny-default" and "fs:scope" are known names that
  // resolve to nothing, which is no error.
  const std::vector<Case> cases = {
      {"dialog:default", {"dialog|message", "dialog|save", "dialog|open"}, {}, {}},
      {"shell:default", {"shell|open"}, {}, {}},
      {"dialog:deny-ask", {}, {"dialog|message"}, {}},
      {"dialog:allow-confirm", {"dialog|message"}, {}, {}},
      {"core:webview:default",
       {"webview|get_all_webviews", "webview|webview_position", "webview|webview_size",
        "webview|internal_toggle_devtools"},
       {},
       {}},
      {"core:app:default",
       {"app|version", "app|name", "app|toolkit_version", "app|identifier", "app|bundle_type",
        "app|register_listener", "app|remove_listener", "app|supports_multiple_windows"},
       {},
       {}},
      {"core:menu:allow-set-icon", {"menu|set_icon"}, {}, {}},
      {"core:window:deny-close", {}, {"window|close"}, {}},
      {"core:resources:default", {"resources|close"}, {}, {}},
      {"fs:allow-write-file", {"fs|write_file", "fs|open", "fs|write"}, {}, {}},
      {"fs:deny-write-file", {}, {"fs|write_file"}, {}},
      {"fs:allow-read-text-file-lines",
       {"fs|read_text_file_lines", "fs|read_text_file_lines_next"},
       {},
       {}},
      {"fs:deny-read-text-file-lines", {}, {"fs|read_text_file_lines"}, {}},
      {"fs:allow-app-read", read_all, {}, app_folders_with("/*")},
      {"fs:allow-app-meta", read_meta, {}, k_app_folders},
      {"fs:allow-app-meta-recursive", read_meta, {}, app_folders_with("/**")},
      {"fs:allow-download-write",
       {"fs|mkdir", "fs|create", "fs|copy_file", "fs|remove", "fs|rename", "fs|truncate",
        "fs|ftruncate", "fs|write", "fs|write_file", "fs|write_text_file"},
       {},
       {"$DOWNLOAD", "$DOWNLOAD/*"}},
      {"fs:deny-default", {}, {}, {}},
      {"fs:scope", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    auto resolved = resolve_permission(catalogue(), c.reference);
    ASSERT_TRUE(resolved.ok()) << resolved.error().message();
    EXPECT_THAT(commands_of(resolved->allowed), ElementsAreArray(c.allowed));
    EXPECT_THAT(commands_of(resolved->denied), ElementsAreArray(c.denied));
    if (c.global_scope.empty()) {
      EXPECT_THAT(resolved->global_scopes, IsEmpty());
    } else {
      // The count has to be certain before the first element is read. One scope is expected
      // because each folder set in the table draws on a single service.
      ASSERT_EQ(resolved->global_scopes.size(), 1u);
      EXPECT_THAT(paths_of(resolved->global_scopes.begin()->second.allow),
                  ElementsAreArray(c.global_scope));
    }
  }

  // The core default set bundles the nine services' default sets: 92 commands.
  auto core = resolve_permission(catalogue(), "core:default");
  ASSERT_TRUE(core.ok()) << core.error().message();
  // The sum of the default set sizes in the table of shapes: app 8, event 4, image 5, menu 22,
  // path 8, resources 1, tray 12, webview 4 and window 28 make 92.
  EXPECT_EQ(core->allowed.size(), 92u);
  EXPECT_THAT(core->denied, IsEmpty());

  // Three ways to miss: a known service with an unknown command, a command name without its
  // "allow-" prefix, and an unknown service. They share one error code, and the message repeats
  // the reference exactly as it was given.
  for (const char* unknown : {"dialog:allow-nothing", "dialog:confirm", "nothing:default"}) {
    auto missing = resolve_permission(catalogue(), unknown);
    ASSERT_FALSE(missing.ok()) << unknown;
    EXPECT_EQ(missing.error().code(), ErrorCode::not_found);
    EXPECT_EQ(missing.error().message(), std::string("unknown permission ") + unknown);
  }
}

// Follows scopes from a capability into the resolved maps. The three references are chosen to
// overlap: two of them allow read_dir, one with a scope on the grant and one through a
// service-wide scope, and the third adds a denial.
TEST(ResolvedPermissions, ScopesOfAGrantTravelWithItsEntries) {
  Capability capability{"test",
                        {"editor-*"},
                        {},
                        AllowedEntry::Context::local,
                        {"fs:default", "fs:allow-app-read", "fs:deny-write-file"}};
  auto resolved = resolve_capability(catalogue(), capability);
  ASSERT_TRUE(resolved.ok()) << resolved.error().message();

  const auto& mkdir = resolved->allowed.at("plugin:fs|mkdir");
  ASSERT_EQ(mkdir.size(), 1u);
  EXPECT_EQ(mkdir[0].window_patterns, std::vector<std::string>{"editor-*"});
  // An entry does not hold its scope but names it, and command_scopes keeps it under that name.
  // The name is the permission that brought the scope, not "fs:default", which the capability
  // asked for.
  ASSERT_EQ(mkdir[0].scope_reference, "fs:create-app-specific-dirs");
  EXPECT_THAT(paths_of(resolved->command_scopes.at("fs:create-app-specific-dirs").allow),
              ElementsAreArray(k_app_folders));

  // read_dir comes from the default set with its scope and from allow-app-read without one.
  const auto& read_dir = resolved->allowed.at("plugin:fs|read_dir");
  // Both grants are kept as separate entries, in the order of the capability's references. Merging
  // them would lose which of them is bound to a scope.
  ASSERT_EQ(read_dir.size(), 2u);
  EXPECT_EQ(read_dir[0].scope_reference, "fs:read-app-specific-dirs-recursive");
  EXPECT_EQ(read_dir[1].scope_reference, std::nullopt);

  // The scope of fs:allow-app-read is filed under the service, "fs", and not under a permission.
  // That is why the second read_dir entry above has no reference to follow.
  EXPECT_THAT(paths_of(resolved->global_scopes.at("fs").allow),
              ElementsAreArray(app_folders_with("/*")));
  // The denial is recorded although neither of the other references grants write_file, so a denied
  // entry does not depend on an allowed one.
  EXPECT_THAT(resolved->denied, ElementsAre(::testing::Key("plugin:fs|write_file")));
}

// Runs single calls against the real permissions. Each case is a command, the place it comes from,
// and either the route it is given or the exact refusal text the caller sees.
TEST(CheckCall, OutcomesForTheMainWindow) {
  // "shell" and "tray" are left out on purpose, although the main window is allowed commands of
  // both. This makes it possible to tell a missing service from a missing permission.
  const std::set<std::string> registered = {"app",       "event",   "image",  "menu",   "path",
                                            "resources", "webview", "window", "dialog", "fs"};
  const CallSource main_window{"main", "main", k_app_origin};
  struct Case {
    std::string command;
    CallSource source;
    // Either the route ("service|command", or the own command's name) or the error.
    std::string route;
    std::optional<ErrorCode> code = std::nullopt;
  };
  // The permission is looked at before the service: "shell|open" is allowed and fails because the
  // service is not registered, while "shell|execute" is refused with no word about the service. A
  // key without a bar, "plugin:dialog", is refused like an unknown command. Window label and
  // origin must both fit, so "main" calling from another origin is turned away, and so is
  // "settings" at the right one.
  const std::vector<Case> cases = {
      {"plugin:dialog|open", main_window, "dialog|open"},
      {"plugin:dialog|save", main_window, "dialog|save"},
      {"plugin:dialog|message", main_window, "dialog|message"},
      {"plugin:fs|write_text_file", main_window, "fs|write_text_file"},
      {"plugin:window|title", main_window, "window|title"},
      {"plugin:dialog|confirm", main_window, "Command plugin:dialog|confirm not allowed by ACL",
       ErrorCode::permission_denied},
      {"plugin:window|set_title", main_window, "Command plugin:window|set_title not allowed by ACL",
       ErrorCode::permission_denied},
      {"plugin:window|close", main_window, "Command plugin:window|close not allowed by ACL",
       ErrorCode::permission_denied},
      {"plugin:webview|create_webview_window", main_window,
       "Command plugin:webview|create_webview_window not allowed by ACL",
       ErrorCode::permission_denied},
      {"plugin:shell|open", main_window, "plugin shell not found", ErrorCode::not_found},
      {"plugin:tray|new", main_window, "plugin tray not found", ErrorCode::not_found},
      {"plugin:tray|set_tooltip", main_window, "plugin tray not found", ErrorCode::not_found},
      {"plugin:shell|execute", main_window, "Command plugin:shell|execute not allowed by ACL",
       ErrorCode::permission_denied},
      {"plugin:dialog", main_window, "Command plugin:dialog not allowed by ACL",
       ErrorCode::permission_denied},
      {"plugin:dialog|open",
       {"settings", "settings", k_app_origin},
       "Command plugin:dialog|open not allowed by ACL",
       ErrorCode::permission_denied},
      {"plugin:fs|write_text_file",
       {"main", "main", "https://example.com"},
       "Command plugin:fs|write_text_file not allowed by ACL",
       ErrorCode::permission_denied},
      {"plugin:dialog|message",
       {"main", "main", "sivelo://localhost.example.com"},
       "Command plugin:dialog|message not allowed by ACL",
       ErrorCode::permission_denied},
      {"plugin:dialog|message",
       {"main", "main", "http://localhost"},
       "Command plugin:dialog|message not allowed by ACL",
       ErrorCode::permission_denied},
      {"list_projects", main_window, "list_projects"},
      {"stream_chat", main_window, "stream_chat"},
      {"no_such_command", main_window, "no_such_command"},  // the dispatcher answers "not found"
      {"list_projects",
       {"main", "main", "https://example.com"},
       "Command list_projects not allowed from https://example.com",
       ErrorCode::permission_denied},
      {"save_media_file",
       {"main", "main", ""},
       "Command save_media_file not allowed from ",
       ErrorCode::permission_denied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " from " + std::string(c.source.window_label) + " at " +
                 std::string(c.source.origin));
    auto route = check_call(context().permissions, c.command, c.source, registered);
    // When a code is set, the route field of the case holds the expected error message instead of
    // a route.
    if (c.code) {
      ASSERT_FALSE(route.ok());
      EXPECT_EQ(route.error().code(), *c.code);
      EXPECT_EQ(route.error().message(), c.route);
    } else {
      ASSERT_TRUE(route.ok()) << route.error().message();
      // A call to a service is split into service and command. One of the application's own
      // commands keeps its name and leaves the service empty, and that empty field is checked as
      // well.
      if (route->target == CallRoute::Target::service) {
        EXPECT_EQ(route->service + "|" + route->command, c.route);
      } else {
        EXPECT_EQ(route->service, "");
        EXPECT_EQ(route->command, c.route);
      }
    }
  }

  // Of the file service only the text write passes.
  for (const auto& [id, permission] : catalogue().manifest("fs")->permissions) {
    // The "deny-" permissions serve as a list of the file service's commands, so a command added
    // to the manifest is covered without a change here. Those that deny no command, such as the
    // ones behind "deny-default", have no key to try.
    if (!id.starts_with("deny-") || permission.denied_commands.empty()) continue;
    const std::string key = command_key("fs", permission.denied_commands[0]);
    auto route = check_call(context().permissions, key, main_window, registered);
    SCOPED_TRACE(key);
    if (key == "plugin:fs|write_text_file") {
      EXPECT_TRUE(route.ok());
    } else {
      ASSERT_FALSE(route.ok());
      EXPECT_EQ(route.error().message(), "Command " + key + " not allowed by ACL");
    }
  }
}

// Uses permissions written by hand, since the embedded ones contain no patterns with wildcards, no
// denials and no remote entries.
TEST(CheckCall, PatternsDenialsAndTheOwnCommandCheck) {
  const auto entry = [](std::vector<std::string> windows, std::vector<std::string> webviews) {
    return AllowedEntry{std::move(windows), std::move(webviews), AllowedEntry::Context::local, {}};
  };
  ResolvedPermissions permissions;
  // One key with two entries, where matching either of them is enough: the first goes by window
  // label, the second by web view label. An empty pattern list matches nothing by itself, or the
  // second entry would let the window "reader" in with any web view.
  permissions.allowed["plugin:notes|open"] = {entry({"editor-*"}, {}), entry({}, {"panel-?"})};
  permissions.denied["plugin:notes|open"] = {entry({"editor-secret"}, {})};
  // The window pattern "*" fits any label, so a refusal of this command can come from the remote
  // context alone.
  permissions.allowed["plugin:notes|far"] = {
      AllowedEntry{{"*"}, {}, AllowedEntry::Context::remote, {}}};
  permissions.allowed["list_projects"] = {entry({"main"}, {})};
  const std::set<std::string> registered = {"notes"};

  struct Case {
    std::string command;
    std::string window;
    std::string webview;
    bool granted;
  };
  // The star also stands for no characters, so "editor-" passes, while "editor" lacks the hyphen
  // and fails. The question mark stands for exactly one character: "panel-a" passes and "panel-ab"
  // does not.
  const std::vector<Case> cases = {
      {"plugin:notes|open", "editor-1", "x", true},
      {"plugin:notes|open", "editor-", "x", true},
      {"plugin:notes|open", "editor", "x", false},
      {"plugin:notes|open", "reader", "panel-a", true},
      {"plugin:notes|open", "reader", "panel-ab", false},
      {"plugin:notes|open", "editor-secret", "x", false},  // denial wins
      {"plugin:notes|far", "main", "main", false},         // remote grants never match
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.window + "/" + c.webview);
    auto route =
        check_call(permissions, c.command, {c.window, c.webview, k_app_origin}, registered);
    EXPECT_EQ(route.ok(), c.granted);
  }

  // From here on the application's own commands are looked up in the allowed map as well, under
  // their bare name. "list_projects" has an entry for "main" and passes; "stream_chat" has none
  // and is refused, although it passes in the test above, where the flag is off.
  permissions.app_command_check = true;
  EXPECT_TRUE(
      check_call(permissions, "list_projects", {"main", "main", k_app_origin}, registered).ok());
  auto refused = check_call(permissions, "stream_chat", {"main", "main", k_app_origin}, registered);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "Command stream_chat not allowed by ACL");
}

// Each case breaks one rule of the manifest format and expects a message that leads to the spot. A
// manifest is named by its position while its key is not yet usable, as in "permission manifest
// 0", and by its key after that, as in "notes.permissions[0].identifier".
TEST(PermissionCatalogue, MalformedManifestsAreRejectedWithTheirPlace) {
  const std::string_view base = R"({"key": "notes", "commandPermissions": ["open"]})";
  struct Case {
    std::string name;
    std::vector<std::string_view> texts;
    std::string error;
  };
  // Some clashes come from generated names: "commandPermissions" with "open" creates "allow-open"
  // by itself, so an explicit permission or a set of that name collides with it. The cases also
  // cover references that lead nowhere, in the same manifest or in another one, and two sets that
  // include each other.
  const std::vector<Case> cases = {
      {"not json", {"{"}, "permission manifest 0: "},
      {"misspelt member",
       {R"({"key": "notes", "default": [], "permisions": []})"},
       "permission manifest 0: unknown member \"permisions\""},
      {"bad key",
       {R"({"key": "Notes"})"},
       "permission manifest 0: \"Notes\" is not a valid service key"},
      {"key twice", {base, base}, "permission manifest notes is given twice"},
      {"underscore identifier",
       {R"({"key": "notes", "permissions": [{"identifier": "allow_open"}]})"},
       "notes.permissions[0].identifier is not a valid identifier"},
      {"hyphen command",
       {R"({"key": "notes", "commandPermissions": ["set-title"]})"},
       "notes.commandPermissions[0] is not a valid command name"},
      {"permission twice",
       {R"({"key": "notes", "commandPermissions": ["open"],
            "permissions": [{"identifier": "allow-open", "allow": ["open"]}]})"},
       "notes: permission allow-open is defined twice"},
      {"scope entry without path",
       {R"({"key": "notes", "permissions": [{"identifier": "scope",
            "scope": {"allow": [{"glob": "$HOME"}]}}]})"},
       "notes.permissions[0].scope.allow[0]: unknown member \"glob\""},
      {"missing member",
       {R"({"key": "notes", "commandPermissions": ["open"], "default": ["allow-close"]})"},
       "notes:default: unknown permission notes:allow-close"},
      {"missing manifest",
       {R"({"key": "core", "default": ["core:notes:default"]})"},
       "core:default: unknown permission core:notes:default"},
      {"set in itself",
       {R"({"key": "notes", "sets": [{"identifier": "a", "permissions": ["b"]},
                                     {"identifier": "b", "permissions": ["a"]}]})"},
       "notes:a: permission set notes:a includes itself"},
      {"set named like a permission",
       {R"({"key": "notes", "commandPermissions": ["open"],
            "sets": [{"identifier": "allow-open", "permissions": []}]})"},
       "notes: allow-open names both a permission and a set"},
      {"unknown folder scope kind",
       {R"({"key": "notes", "scopeFolders": {"folders": [],
            "sets": [{"ending": "-read", "permissions": [], "scope": "deep"}]}})"},
       "notes.scopeFolders.sets[0].scope names no scope kind"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto built = build_permission_catalogue(c.texts);
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error().code(), ErrorCode::invalid_argument);
    // Just the start is compared, which keeps the JSON parser's own wording after "permission
    // manifest 0: " out of the test.
    EXPECT_TRUE(built.error().message().starts_with(c.error)) << built.error().message();
  }

  // A small manifest of both forms builds as written.
  auto built = build_permission_catalogue({base, R"({"key": "core:board", "default": ["allow-pan"],
                 "commandPermissions": [{"command": "pan", "alsoAllows": ["zoom"]}, "zoom"]})"});
  ASSERT_TRUE(built.ok()) << built.error().message();
  auto grants = resolve_permission(*built, "core:board:default");
  ASSERT_TRUE(grants.ok()) << grants.error().message();
  // The default set names "allow-pan" alone. Its command entry also allows "zoom", so one
  // permission yields two grants, and "core:board" shortens to the service name "board".
  EXPECT_THAT(commands_of(grants->allowed), ElementsAre("board|pan", "board|zoom"));
}

// Reads the capability behind the first test, then shows where the two kinds of mistakes are
// found: malformed text while parsing, and unknown permissions while resolving.
TEST(Capability, ReadsTheMainWindowAndRejectsWhatItCannotGrant) {
  auto main = parse_capability(embedded_capability_main_json());
  ASSERT_TRUE(main.ok()) << main.error().message();
  EXPECT_EQ(main->windows, std::vector<std::string>{"main"});
  EXPECT_THAT(main->webviews, IsEmpty());
  EXPECT_EQ(main->context, AllowedEntry::Context::local);
  EXPECT_THAT(main->permissions, ElementsAre("core:default", "dialog:default",
                                             "fs:allow-write-text-file", "shell:allow-open"));

  struct Case {
    std::string_view text;
    std::string error;
  };
  // A local context, at least one window or web view, and references with a service and a name are
  // required, so plain "fs" is turned down. In the last case a misspelt member is reported by
  // name, ahead of the members that are missing because of it.
  const std::vector<Case> cases = {
      {R"({"identifier": "x", "windows": ["main"], "context": "remote", "permissions": []})",
       "capability x: context must be \"local\""},
      {R"({"identifier": "x", "windows": [], "context": "local", "permissions": []})",
       "capability x names no window or web view"},
      {R"({"identifier": "x", "windows": ["main"], "context": "local", "permissions": ["fs"]})",
       "capability x.permissions[0] is not a valid name"},
      {R"({"identifier": "x", "window": ["main"]})", "capability: unknown member \"window\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_capability(c.text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message(), c.error);
  }

  // Works on a copy of the parsed capability with one more reference. The name is well formed, and
  // whether it exists can be told only with the catalogue at hand, so the error comes from
  // resolving. One bad reference makes the whole capability fail, although the other four are
  // known.
  Capability unknown = *main;
  unknown.permissions.push_back("fs:allow-everything");
  auto resolved = resolve_capability(catalogue(), unknown);
  ASSERT_FALSE(resolved.ok());
  EXPECT_EQ(resolved.error().message(), "unknown permission fs:allow-everything");
}

}  // namespace
}  // namespace inkmere
