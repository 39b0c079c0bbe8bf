#include "bridge_host.h"

#include <atomic>
#include <charconv>
#include <iostream>
#include <utility>

#include "app_scheme.h"
#include "dispatch.h"

namespace inkmere {
namespace {

constexpr std::string_view k_channel_prefix = "__CHANNEL__:";
constexpr std::string_view k_main_label = "main";

enum EntryKind { k_channel_message = 0, k_resolve = 1, k_reject = 2 };

std::string dump_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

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
    return m_outbox->push_channel_message(m_document, m_id, nlohmann::json(std::string(text)));
  }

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

// The arguments that carry a channel. Only these are tagged: any other text that happens to
// begin like a channel value (a chapter's text, a file's contents) must reach its command as
// written.
constexpr std::pair<std::string_view, std::string_view> k_channel_arguments[] = {
    {"stream_chat", "onChunk"},
    {"plugin:event|listen", "handler"},
};

// Tags the call's channel value with the call's document.
void tag_channels(std::string_view command, nlohmann::json& args, const PageDocument& document) {
  if (!args.is_object()) return;
  for (const auto& [name, key] : k_channel_arguments) {
    if (name != command) continue;
    const auto it = args.find(key);
    if (it == args.end() || !it->is_string()) continue;
    const auto& text = it->get_ref<const std::string&>();
    if (!text.starts_with(k_channel_prefix)) continue;
    *it = std::string(k_channel_prefix) + std::to_string(document.epoch) + "." + document.token +
          "." + text.substr(k_channel_prefix.size());
  }
}

bool from_main_window(const CallSource& source) {
  return source.window_label == k_main_label && source.origin == k_app_origin;
}

}  // namespace

Result<PageCall> parse_page_call(std::string_view text, std::optional<std::uint64_t>* id_out) {
  nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  if (message.is_discarded()) return invalid_argument("invalid IPC message: not JSON");
  if (!message.is_object()) return invalid_argument("invalid IPC message: not an object");
  PageCall call;
  const auto id = message.find("id");
  if (id == message.end() || !id->is_number_unsigned())
    return invalid_argument("invalid IPC message: `id` must be a non-negative integer");
  call.id = id->get<std::uint64_t>();
  if (id_out) *id_out = call.id;
  const auto doc = message.find("doc");
  if (doc == message.end() || !doc->is_string() ||
      !is_document_token(doc->get_ref<const std::string&>()))
    return invalid_argument("invalid IPC message: `doc` must be a document token");
  call.document = doc->get<std::string>();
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

std::string json_for_script(const nlohmann::json& value) {
  const std::string text = dump_json(value);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // U+2028 and U+2029 are E2 80 A8 / E2 80 A9 in UTF-8.
    if (text[i] == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
        (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else if (text[i] == '<' && i + 1 < text.size() && text[i + 1] == '/') {
      out += "\\u003c";
    } else {
      out += text[i];
    }
  }
  return out;
}

PageOutbox::PageOutbox(MainThread& main_thread, Evaluate evaluate)
    : m_main_thread(main_thread), m_evaluate(std::move(evaluate)) {}

std::uint64_t PageOutbox::epoch() const {
  std::lock_guard lock(m_mutex);
  return m_epoch;
}

void PageOutbox::begin_document() {
  std::lock_guard lock(m_mutex);
  ++m_epoch;
  m_pending.clear();
}

void PageOutbox::close() {
  std::lock_guard lock(m_mutex);
  m_closed = true;
  ++m_epoch;
  m_pending.clear();
}

Status PageOutbox::push_channel_message(const PageDocument& document, std::string_view channel_id,
                                        nlohmann::json message) {
  return push(document, "[0," + json_for_script(nlohmann::json(std::string(channel_id))) + "," +
                            json_for_script(message) + "]");
}

void PageOutbox::push_reply(const PageDocument& document, std::uint64_t call_id, bool ok,
                            nlohmann::json value) {
  // A reply for a document that is gone has no one to go to.
  (void)push(document, "[" + std::to_string(ok ? k_resolve : k_reject) + "," +
                           std::to_string(call_id) + "," + json_for_script(value) + "]");
}

Status PageOutbox::push(const PageDocument& document, std::string entry) {
  std::lock_guard lock(m_mutex);
  if (m_closed || document.epoch != m_epoch)
    return unavailable("the page that owns the channel is gone");
  m_pending.push_back({document.token, std::move(entry)});
  if (!m_flush_posted) {
    m_flush_posted = true;
    m_main_thread.post([self = shared_from_this()] { self->flush(); });
  }
  return Ok{};
}

void PageOutbox::flush() {
  std::vector<OutboxEntry> batch;
  {
    std::lock_guard lock(m_mutex);
    m_flush_posted = false;
    batch.swap(m_pending);
  }
  if (!batch.empty()) m_evaluate(delivery_script(batch));
}

std::string PageOutbox::delivery_script(const std::vector<OutboxEntry>& entries) {
  std::size_t size = 64;
  for (const auto& entry : entries) size += entry.entry.size() + 1;
  std::string script;
  script.reserve(size);
  script += "window.__SIVELO__&&window.__SIVELO__.__deliver([";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const bool new_segment = i == 0 || entries[i].token != entries[i - 1].token;
    if (new_segment) {
      if (i) script += "]],";
      script += "[" + json_for_script(nlohmann::json(entries[i].token)) + ",[";
    } else {
      script += ',';
    }
    script += entries[i].entry;
  }
  if (!entries.empty()) script += "]]";
  script += "]);";
  return script;
}

void ServiceTable::add_service(std::string service) {
  m_services.insert(std::move(service));
}

void ServiceTable::add_command(const std::string& service, const std::string& command,
                               ServiceHandler handler) {
  m_services.insert(service);
  m_handlers[service + "|" + command] = std::move(handler);
}

void ServiceTable::call(const CallRoute& route, const nlohmann::json& args,
                        std::shared_ptr<Reply> reply) const {
  const std::string key = route.service + "|" + route.command;
  const auto it = m_handlers.find(key);
  if (it == m_handlers.end() || !it->second) {
    reply->reject("Command plugin:" + key + " is not supported yet");
    return;
  }
  it->second(args, std::move(reply));
}

void add_core_services(ServiceTable& table) {
  for (const char* service :
       {"app", "event", "image", "menu", "path", "resources", "webview", "window"})
    table.add_service(service);
}

BridgeHost::BridgeHost(AppData& data, const AppHandle& app, const ResolvedPermissions& permissions,
                       const ServiceTable& services, TaskRunner& tasks, MainThread& main_thread,
                       PageOutbox::Evaluate evaluate)
    : m_data(data),
      m_app(app),
      m_permissions(permissions),
      m_services(services),
      m_tasks(tasks),
      m_outbox(std::make_shared<PageOutbox>(main_thread, std::move(evaluate))) {}

void BridgeHost::handle_message(std::string_view text, const CallSource& source) {
  PageDocument document{m_outbox->epoch(), {}};
  std::optional<std::uint64_t> id;
  auto parsed = parse_page_call(text, &id);
  if (!parsed.ok()) {
    if (id) {
      // Without a readable token the page cannot tell the answer is its own; it is sent for the
      // token it gave, if any.
      nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
      if (message.is_object() && message.contains("doc") && message["doc"].is_string())
        document.token = message["doc"].get<std::string>();
      m_outbox->push_reply(document, *id, false, nlohmann::json(parsed.error().message()));
    } else {
      // Without an id nothing can be answered; say so where a developer will look.
      std::cerr << parsed.error().message() << '\n';
    }
    return;
  }
  PageCall& call = *parsed;
  document.token = call.document;
  auto reply = std::make_shared<OutboxReply>(m_outbox, document, call.id);

  auto route = check_call(m_permissions, call.command, source, m_services.services());
  if (!route.ok()) {
    reply->reject(route.error().message());
    return;
  }
  if (route->target == CallRoute::Target::service) {
    tag_channels(call.command, call.args, document);  // the event service keeps listeners' channels
    m_services.call(*route, call.args, std::move(reply));
    return;
  }
  // The host's own commands carry no grants of their own. The check refuses them to pages of
  // other origins; they are also open to the main window only.
  if (!from_main_window(source)) {
    reply->reject("Command " + call.command + " not allowed by ACL");
    return;
  }
  tag_channels(call.command, call.args, document);
  const CommandContext context{m_data, m_app, *this};
  if (invoke_own_command(context, call.command, call.args, reply) == Dispatch::handled) return;
  if (m_shell_commands && m_shell_commands(call.command, call.args, reply) == Dispatch::handled)
    return;
  reply->reject("Command " + call.command + " not found");
}

std::shared_ptr<Channel> BridgeHost::open_channel(std::string_view id) {
  // "{epoch}.{token}.{page id}" as tag_channels wrote it; any other form belongs to the current
  // document under no token, which the page ignores.
  PageDocument document{m_outbox->epoch(), {}};
  const auto first = id.find('.');
  const auto second = first == std::string_view::npos ? first : id.find('.', first + 1);
  if (second != std::string_view::npos) {
    std::uint64_t epoch = 0;
    const auto [end, error] = std::from_chars(id.data(), id.data() + first, epoch);
    const std::string_view token = id.substr(first + 1, second - first - 1);
    if (error == std::errc() && end == id.data() + first && is_document_token(token)) {
      document = {epoch, std::string(token)};
      id.remove_prefix(second + 1);
    }
  }
  return std::make_shared<OutboxChannel>(m_outbox, std::move(document), std::string(id));
}

}  // namespace inkmere
