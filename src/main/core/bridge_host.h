// The portable half of the command bridge between the page and the host.
//
// The page posts each call as one JSON text {"id": n, "doc": token, "cmd": name, "args": {...}},
// where `doc` is a random token of the document that made the call; the backend
// hands that text to `BridgeHost::handle_message` together with where it came from. The bridge
// checks the call (permissions.h), then runs one of the host's own commands (dispatch.h) or a
// service of the `ServiceTable`. Everything that goes back to the page (replies and channel
// messages) is appended to one ordered `PageOutbox`, which a backend flushes into the page as one
// script per main-loop turn, so that every message of a channel reaches the page before the
// reply of the call that sent it, and a long stream does not cost one script per chunk.
//
//   BridgeHost bridge(data, app, permissions, services, tasks, main_thread,
//                     [view](std::string script) { evaluate_in_page(view, script); });
//   bridge.handle_message(text, CallSource{"main", "main", page_origin});
//
// The backend only moves bytes: it posts the page's texts in, evaluates the scripts the outbox
// produces, and reports new documents (`page_loaded`) and the end of the page (`page_gone`).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_data.h"
#include "app_handle.h"
#include "bridge.h"
#include "dispatch.h"
#include "permissions.h"
#include "result.h"

namespace inkmere {

// One call as the page posted it.
struct PageCall {
  std::uint64_t id = 0;
  std::string document;  // the calling document's token: 1 to 64 of A-Z, a-z, 0-9 and "-"
  std::string command;
  nlohmann::json args = nlohmann::json::object();
};

// Reads the page's text. Fails with "invalid IPC message: {reason}"; when the text still carried
// a usable id, `id_out` receives it so the call can be rejected instead of left hanging.
Result<PageCall> parse_page_call(std::string_view text,
                                 std::optional<std::uint64_t>* id_out = nullptr);

// `value` as JSON text that is also a valid JavaScript expression inside a script: invalid UTF-8
// is replaced, and U+2028, U+2029 and "</" are escaped.
std::string json_for_script(const nlohmann::json& value);

// The document a call came from: the outbox's epoch when the call arrived, and the token the
// document sent with it.
struct PageDocument {
  std::uint64_t epoch = 0;
  std::string token;
};

// One queued delivery: the JSON text of a [kind, id, value] entry (kind 0 channel message,
// 1 resolve, 2 reject) for the document with `token`.
struct OutboxEntry {
  std::string token;
  std::string entry;
};

// The ordered queue of everything that goes to one web view's page.
//
// `push_*` may be called from any thread; the first push after a flush posts one flush to the
// main thread, which turns everything queued by then into one script and hands it to `evaluate`
// (on the main thread). Two guards keep what belongs to one document out of the next: the host
// drops replies and fails channel sends of an earlier epoch, and the page ignores entries whose
// token is not its own (a batch already on its way when the document changed).
class PageOutbox : public std::enable_shared_from_this<PageOutbox> {
 public:
  using Evaluate = std::function<void(std::string script)>;

  PageOutbox(MainThread& main_thread, Evaluate evaluate);

  // The current document's epoch; increases with each document. Any thread.
  std::uint64_t epoch() const;
  // A new document replaced the page: drops what is queued and starts a new epoch. Main thread.
  void begin_document();
  // The page is gone for good (its view was destroyed): every later push fails. Main thread.
  void close();

  // Queues one message for the page's channel `channel_id` (the page-side id text). Fails when
  // the document is gone.
  Status push_channel_message(const PageDocument& document, std::string_view channel_id,
                              nlohmann::json message);
  // Queues the answer to call `call_id`; dropped when the document is gone.
  void push_reply(const PageDocument& document, std::uint64_t call_id, bool ok,
                  nlohmann::json value);

  // The script that delivers one batch: a call of the page's delivery function with an array of
  // [token, [entry, ...]] segments, consecutive entries of one document in one segment.
  static std::string delivery_script(const std::vector<OutboxEntry>& entries);

 private:
  Status push(const PageDocument& document, std::string entry);
  void flush();

  MainThread& m_main_thread;
  Evaluate m_evaluate;
  mutable std::mutex m_mutex;
  std::vector<OutboxEntry> m_pending;  // in order
  std::uint64_t m_epoch = 1;
  bool m_closed = false;
  bool m_flush_posted = false;
};

// Where a service call goes: the route's service and command, the arguments, the answer.
using ServiceHandler = std::function<void(const nlohmann::json& args, std::shared_ptr<Reply>)>;

// The services the shell carries. A registered service answers a command it has no handler
// for with "Command {key} is not supported yet" at once, so that no call hangs.
class ServiceTable {
 public:
  void add_service(std::string service);
  // Registers the service if needed. Replaces an earlier handler of the same command.
  void add_command(const std::string& service, const std::string& command, ServiceHandler handler);

  const std::set<std::string>& services() const { return m_services; }
  // Runs the call. Main thread.
  void call(const CallRoute& route, const nlohmann::json& args, std::shared_ptr<Reply> reply) const;

 private:
  std::set<std::string> m_services;
  std::map<std::string, ServiceHandler, std::less<>> m_handlers;  // keyed "service|command"
};

// The shell's own core services (app, event, image, menu, path, resources, webview, window),
// registered without handlers yet.
void add_core_services(ServiceTable& table);

class BridgeHost final : public BridgeServices {
 public:
  // Everything but `evaluate` is borrowed and must outlive the bridge. `evaluate` runs on the
  // main thread.
  BridgeHost(AppData& data, const AppHandle& app, const ResolvedPermissions& permissions,
             const ServiceTable& services, TaskRunner& tasks, MainThread& main_thread,
             PageOutbox::Evaluate evaluate);

  // One text the page posted. Main thread. Every call with a readable id is answered once:
  // by its command, or with the check's error text, "Command {name} not found", or the parse
  // error. Own commands are answered only for the main window's page of the application's own
  // origin.
  void handle_message(std::string_view text, const CallSource& source);

  // Own commands of the shell itself (the credential commands), asked after the host's
  // dispatcher left a name unhandled, with the same sender check. Set before the first call.
  using ShellCommands = std::function<Dispatch(std::string_view name, const nlohmann::json& args,
                                               std::shared_ptr<Reply> reply)>;
  void set_shell_commands(ShellCommands commands) { m_shell_commands = std::move(commands); }

  // A new document was committed in the view. Main thread.
  void page_loaded() { m_outbox->begin_document(); }
  // The view is gone. Main thread.
  void page_gone() { m_outbox->close(); }

  // `id` is the text after "__CHANNEL__:" as the command received it. The bridge tags the
  // channel values of each call with the document the call came from ("{epoch}.{token}.{id}"),
  // so that a stream that outlives its page never writes into a channel of the next document.
  std::shared_ptr<Channel> open_channel(std::string_view id) override;
  TaskRunner& tasks() override { return m_tasks; }

 private:
  AppData& m_data;
  const AppHandle& m_app;
  const ResolvedPermissions& m_permissions;
  const ServiceTable& m_services;
  TaskRunner& m_tasks;
  std::shared_ptr<PageOutbox> m_outbox;
  ShellCommands m_shell_commands;
};

}  // namespace inkmere
