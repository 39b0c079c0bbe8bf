#include "core/bridge/bridge_host.h"

#include <atomic>
#include <iostream>
#include <utility>

#include "core/base/json_text.h"
#include "core/config/app_config.h"
#include "core/config/app_origin.h"

namespace inkmere {
namespace {

// Answers one call through the outbox, once; later answers are ignored.
class OutboxReply final : public Reply {
 public:
  OutboxReply(std::shared_ptr<PageOutbox> outbox, PageDocument document, std::uint64_t call_id)
      : m_outbox(std::move(outbox)), m_document(std::move(document)), m_call_id(call_id) {}

  void resolve(nlohmann::json value) override {
    if (!m_answered.exchange(true))
      m_outbox->push_reply(m_document, m_call_id, true, std::move(value));
  }
  void reject(std::string error) override {
    if (!m_answered.exchange(true))
      m_outbox->push_reply(m_document, m_call_id, false, nlohmann::json(std::move(error)));
  }

 private:
  std::shared_ptr<PageOutbox> m_outbox;
  PageDocument m_document;
  std::uint64_t m_call_id;
  std::atomic<bool> m_answered{false};
};

class OutboxChannel final : public Channel {
 public:
  OutboxChannel(std::shared_ptr<PageOutbox> outbox, PageDocument document, std::string id)
      : m_outbox(std::move(outbox)), m_document(std::move(document)), m_id(std::move(id)) {}

  Status send(std::string_view text) override {
    return m_outbox->push_channel_message(m_document, m_id, text);
  }
  Status status() const override { return m_outbox->channel_status(m_document, m_id); }

 private:
  std::shared_ptr<PageOutbox> m_outbox;
  PageDocument m_document;
  std::string m_id;
};

bool is_document_token(std::string_view token) {
  if (token.empty() || token.size() > 64) return false;
  for (char c : token) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool from_main_window(const CallSource& source) {
  return source.window_label == k_main_window_label && source.origin == k_app_origin;
}

// The message with everything nested deeper than the limit left out, read without recursion:
// enough to find the id and token of a call that is refused for its depth.
nlohmann::json shallow_message(std::string_view text) {
  const nlohmann::json::parser_callback_t keep_shallow =
      [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        return depth < static_cast<int>(k_max_message_depth);
      };
  return nlohmann::json::parse(text, keep_shallow, false);
}

const std::string* document_token(const nlohmann::json& message) {
  const auto doc = message.find("doc");
  if (doc == message.end() || !doc->is_string() ||
      !is_document_token(doc->get_ref<const std::string&>()))
    return nullptr;
  return &doc->get_ref<const std::string&>();
}

}  // namespace

Result<PageCall> parse_page_call(std::string_view text, std::optional<std::uint64_t>* id_out,
                                 std::string* doc_out) {
  const bool too_deep = json_nesting_exceeds(text, k_max_message_depth);
  nlohmann::json message =
      too_deep ? shallow_message(text) : nlohmann::json::parse(text, nullptr, false);
  if (message.is_discarded()) return invalid_argument("invalid IPC message: not JSON");
  if (!message.is_object()) return invalid_argument("invalid IPC message: not an object");
  PageCall call;
  if (const std::string* token = document_token(message); token && doc_out) *doc_out = *token;
  if (const auto closed = message.find("closeChannel");
      closed != message.end() && !message.contains("id")) {
    const std::string* token = document_token(message);
    if (!closed->is_number_unsigned() || token == nullptr)
      return invalid_argument("invalid IPC message: a channel to close needs its id and token");
    call.document = *token;
    call.closed_channel = std::to_string(closed->get<std::uint64_t>());
    return call;
  }
  const auto id = message.find("id");
  if (id == message.end() || !id->is_number_unsigned())
    return invalid_argument("invalid IPC message: `id` must be a non-negative integer");
  call.id = id->get<std::uint64_t>();
  if (id_out) *id_out = call.id;
  if (too_deep) {
    return invalid_argument("invalid IPC message: nested deeper than " +
                            std::to_string(k_max_message_depth) + " levels");
  }
  const std::string* token = document_token(message);
  if (token == nullptr)
    return invalid_argument("invalid IPC message: `doc` must be a document token");
  call.document = *token;
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string())
    return invalid_argument("invalid IPC message: `cmd` must be a string");
  call.command = cmd->get<std::string>();
  if (const auto args = message.find("args"); args != message.end() && !args->is_null()) {
    if (!args->is_object())
      return invalid_argument("invalid IPC message: `args` must be an object");
    call.args = std::move(*args);
  }
  return call;
}

BridgeHost::BridgeHost(const CommandServices& commands, const ResolvedPermissions& permissions,
                       const ServiceTable& services, MainThread& main_thread,
                       PageOutbox::Evaluate evaluate)
    : m_commands(commands),
      m_permissions(permissions),
      m_services(services),
      m_outbox(std::make_shared<PageOutbox>(main_thread, std::move(evaluate))) {}

CallContext BridgeHost::context_for(const PageDocument& document) const {
  return CallContext(
      [outbox = m_outbox, document](std::string_view id) -> std::shared_ptr<Channel> {
        return std::make_shared<OutboxChannel>(outbox, document, std::string(id));
      });
}

void BridgeHost::handle_message(std::string_view text, const CallSource& source) {
  PageDocument document{m_outbox->epoch(), {}};
  std::optional<std::uint64_t> id;
  std::string token;
  auto parsed = parse_page_call(text, &id, &token);
  if (!parsed.ok()) {
    if (id) {
      // Without a readable token the page cannot tell the answer is its own; it is sent for the
      // token it gave, if any.
      document.token = std::move(token);
      m_outbox->push_reply(document, *id, false, nlohmann::json(parsed.error().message()));
    } else {
      // Without an id nothing can be answered; say so where a developer will look.
      std::cerr << parsed.error().message() << '\n';
    }
    return;
  }
  if (parsed->closed_channel) {
    document.token = parsed->document;
    m_outbox->close_channel(document, *parsed->closed_channel);
    return;
  }
  PageCall& call = *parsed;
  document.token = call.document;
  auto reply = std::make_shared<OutboxReply>(m_outbox, document, call.id);

  auto route = check_call(m_permissions, call.command, source, m_services.services());
  if (!route.ok()) {
    settle(*reply, std::move(route).take_error());
    return;
  }
  const CallContext context = context_for(document);
  if (route->target == CallRoute::Target::service) {
    m_services.call(route->service, route->command, context, call.args, std::move(reply));
    return;
  }
  // The host's own commands carry no grants of their own. The check refuses them to pages of
  // other origins; they are also open to the main window only.
  if (!from_main_window(source)) {
    reply->reject("Command " + call.command + " not allowed by ACL");
    return;
  }
  if (invoke_own_command(m_commands, context, call.command, std::move(call.args), reply) ==
      Dispatch::handled)
    return;
  if (m_shell_commands &&
      m_shell_commands(context, call.command, call.args, reply) == Dispatch::handled)
    return;
  reply->reject("Command " + call.command + " not found");
}

}  // namespace inkmere
