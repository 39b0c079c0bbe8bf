/*
 * Connects the page's dialog, fs, path, app and event commands to the functions that carry them
 * out. The handlers keep no state of their own: each reaches the shared members through `this`
 * when a call arrives. One member ties two services together: m_saved goes to the dialog commands
 * and to write_text_file, which refuses any path not recorded there.
 */
#include "core/services/shell_services.h"

#include <utility>

#include "core/services/app_queries.h"

namespace inkmere {

ShellServices::ShellServices(const AppConfig& config, std::string toolkit_version,
                             DialogBackend& dialogs)
    : m_config(config),
      m_toolkit_version(std::move(toolkit_version)),
      m_dialogs(dialogs),
      m_paths(PathEnvironment::from_process(config.identifier)) {}

void ShellServices::register_commands(ServiceTable& table) {
  for (const char* command : {"message", "open", "save"}) {
    // `command` is captured by value, since the loop variable is gone when the handler runs; the
    // pointer stays valid because it names a string literal.
    table.add_command("dialog", command,
                      [this, command](const CallContext&, const nlohmann::json& args,
                                      std::shared_ptr<Reply> reply) {
                        // Ownership of the reply moves into dialog_command, unlike the other
                        // groups, which settle it within the call.
                        dialog_command(m_dialogs, m_saved, command, args, std::move(reply));
                      });
  }
  table.add_command(
      "fs", "write_text_file",
      [this](const CallContext&, const nlohmann::json& args, std::shared_ptr<Reply> reply) {
        settle(*reply, write_text_file(m_saved, args));
      });
  // Each name is both the table key and the string path_command selects on; one added only here
  // would answer not_found.
  for (const char* command : {"basename", "dirname", "extname", "is_absolute", "join", "normalize",
                              "resolve", "resolve_directory"}) {
    table.add_command("path", command,
                      [this, command](const CallContext&, const nlohmann::json& args,
                                      std::shared_ptr<Reply> reply) {
                        settle(*reply, path_command(m_paths, command, args));
                      });
  }
  for (const char* command :
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "toolkit_version", "version"}) {
    table.add_command("app", command,
                      [this, command](const CallContext&, const nlohmann::json& args,
                                      std::shared_ptr<Reply> reply) {
                        settle(*reply, app_query(m_config, m_toolkit_version, command, args));
                      });
  }
  for (const char* command : {"listen", "unlisten", "emit", "emit_to"}) {
    // The only group that passes its CallContext on, so event_command also learns which call it
    // serves.
    table.add_command("event", command,
                      [this, command](const CallContext& call, const nlohmann::json& args,
                                      std::shared_ptr<Reply> reply) {
                        settle(*reply, event_command(m_events, call, command, args));
                      });
  }
}

}  // namespace inkmere
