// The portable half of the command bridge between the page and the host.
//
// The page posts each call as one JSON text {"id": n, "doc": token, "cmd": name, "args": {...}},
// where `doc` is a random token of the document that made the call; the backend hands that text
// to `BridgeHost::handle_message` together with where it came from. When the page stops reading a
// channel it posts {"doc": token, "closeChannel": id} (no answer): the channel's next send fails,
// so a stream nobody reads ends there. A text nested deeper than k_max_message_depth levels is
// refused whole before any command sees it. The bridge checks the call
// (permissions.h), then runs one of the host's own commands (dispatch.h), a command of the shell
// or a service of the `ServiceTable`, handing each a `CallContext` for the calling document: the
// channels a command opens through it belong to that document. Everything that goes back to the
// page (replies and channel messages) is appended to one ordered `PageOutbox`, which a backend
// flushes into the page as one script per main-loop turn, so that every message of a channel
// reaches the page before the reply of the call that sent it, and a long stream does not cost
// one script per chunk.
//
//   BridgeHost bridge(commands, permissions, services, main_thread,
//                     [view](std::string script) { evaluate_in_page(view, script); });
//   bridge.handle_message(text, CallSource{k_main_window_label, k_main_window_label, origin});
//
// The backend only moves bytes: it posts the page's texts in, evaluates the scripts the outbox
// produces, and reports new documents (`page_loaded`) and the end of the page (`page_gone`).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/result.h"
#include "core/base/threads.h"
#include "core/bridge/dispatch.h"
#include "core/bridge/page_outbox.h"
#include "core/call/call.h"
#include "core/call/service_table.h"
#include "core/config/permissions.h"

namespace inkmere {

// How deep a page's text may nest arrays and objects, the message itself counting as one level.
inline constexpr std::size_t k_max_message_depth = 512;

// One call as the page posted it, or the closing of a channel (`closed_channel` set, no id).
struct PageCall {
  std::uint64_t id = 0;
  std::string document;  // the calling document's token: 1 to 64 of A-Z, a-z, 0-9 and "-"
  std::string command;
  nlohmann::json args = nlohmann::json::object();
  std::optional<std::string> closed_channel;  // the page-side id text of the channel
};

// Reads the page's text. Fails with "invalid IPC message: {reason}"; when the text still carried
// a usable id, `id_out` receives it so the call can be rejected instead of left hanging, and
// `doc_out` the token it came with (empty when it had none). A text nested too deep fails with
// "invalid IPC message: nested deeper than 512 levels" and is never read into memory whole.
Result<PageCall> parse_page_call(std::string_view text,
                                 std::optional<std::uint64_t>* id_out = nullptr,
                                 std::string* doc_out = nullptr);

class BridgeHost final {
 public:
  // Everything but `evaluate` is borrowed and must outlive the bridge. `evaluate` runs on the
  // main thread.
  BridgeHost(const CommandServices& commands, const ResolvedPermissions& permissions,
             const ServiceTable& services, MainThread& main_thread, PageOutbox::Evaluate evaluate);

  // One text the page posted. Main thread. Every call with a readable id is answered once:
  // by its command, or with the check's error text, "Command {name} not found", or the parse
  // error. Own commands are answered only for the main window's page of the application's own
  // origin.
  void handle_message(std::string_view text, const CallSource& source);

  // Own commands of the shell itself (the credential commands), asked after the host's
  // dispatcher left a name unhandled, with the same sender check. Set before the first call.
  using ShellCommands =
      std::function<Dispatch(const CallContext& call, std::string_view name,
                             const nlohmann::json& args, std::shared_ptr<Reply> reply)>;
  void set_shell_commands(ShellCommands commands) { m_shell_commands = std::move(commands); }

  // A new document was committed in the view. Main thread.
  void page_loaded() { m_outbox->begin_document(); }
  // The view is gone. Main thread.
  void page_gone() { m_outbox->close(); }

 private:
  // The context of a call from `document`: its channels deliver to that document only, so a
  // stream that outlives its page never writes into a channel of the next document.
  CallContext context_for(const PageDocument& document) const;

  const CommandServices& m_commands;
  const ResolvedPermissions& m_permissions;
  const ServiceTable& m_services;
  std::shared_ptr<PageOutbox> m_outbox;
  ShellCommands m_shell_commands;
};

}  // namespace inkmere
