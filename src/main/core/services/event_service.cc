/*
 * Keeps a table of listeners by id and turns the page's commands into calls on it. `event_command`
 * checks the arguments and then calls `listen`, `unlisten` or `emit` on the hub. `emit` copies the
 * matching channels under the mutex, sends with the mutex released, and locks again to drop the
 * listeners whose send failed. A send that leads back into the hub therefore does not deadlock.
 */
#include "core/services/event_service.h"

#include <vector>

#include "core/base/json_text.h"
#include "core/call/args.h"

namespace inkmere {
namespace {

// Wraps the reason given by `check_event_name` in an error that names the "event" argument.
Result<std::string> read_event(const Args& args) {
  ASSIGN_OR_RETURN(std::string event, args.string("event"));
  if (Status named = check_event_name(event); !named.ok()) {
    return args.error("event", named.error().message());
  }
  return event;
}

// Empty text means no particular target, which is also how `EventHub` reads it. `required` refuses
// an absent or null target; an object without a label still gives empty text.
Result<std::string> read_target(const Args& args, bool required) {
  const nlohmann::json& target = args.value_or_null("target");
  if (target.is_null()) {
    if (required) return args.error("target", "expected a label");
    return std::string();
  }
  if (target.is_string()) return target.get<std::string>();
  if (target.is_object()) {
    const nlohmann::json& label = args.nested(target).value_or_null("label");
    if (label.is_null()) return std::string();
    if (label.is_string()) return label.get<std::string>();
  }
  return args.error("target", "expected a label or an object with a label");
}

}  // namespace

Status check_event_name(std::string_view name) {
  if (name.empty() || name.size() > 128) {
    return invalid_argument("an event name must be 1 to 128 characters long");
  }
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) {
      return invalid_argument(
          "an event name may hold only letters, digits, \"-\", \"/\", \":\" "
          "and \"_\"");
    }
  }
  return Ok{};
}

std::uint64_t EventHub::listen(std::string event, std::string target,
                               std::shared_ptr<Channel> channel) {
  std::lock_guard lock(m_mutex);
  // Runs with the mutex held, so `is_open` must not call back into the hub.
  std::erase_if(m_listeners, [](const auto& entry) { return !entry.second.channel->is_open(); });
  // Ids count up from 1 and are not handed out again after a removal, so a late `unlisten` cannot
  // hit a newer listener.
  const std::uint64_t id = m_next_id++;
  m_listeners.emplace(id, Listener{std::move(event), std::move(target), std::move(channel)});
  return id;
}

std::size_t EventHub::size() {
  std::lock_guard lock(m_mutex);
  return m_listeners.size();
}

void EventHub::unlisten(std::string_view event, std::uint64_t id) {
  std::lock_guard lock(m_mutex);
  auto it = m_listeners.find(id);
  // The event must match as well as the id; a mismatch leaves the listener in place and is not
  // reported.
  if (it != m_listeners.end() && it->second.event == event) m_listeners.erase(it);
}

void EventHub::emit(std::string_view event, const nlohmann::json& payload,
                    std::string_view target) {
  // The shared pointers keep each channel alive during delivery, even if its listener is removed
  // meanwhile. A listener removed after this copy still gets the event.
  std::vector<std::pair<std::uint64_t, std::shared_ptr<Channel>>> chosen;
  {
    std::lock_guard lock(m_mutex);
    for (const auto& [id, listener] : m_listeners) {
      if (listener.event != event) continue;
      // With target "main", listeners bound to "main" or to nothing pass and one bound to
      // "settings" is skipped. With an empty target nobody is skipped, bound or not.
      if (!target.empty() && !listener.target.empty() && listener.target != target) continue;
      chosen.emplace_back(id, listener.channel);
    }
  }
  if (chosen.empty()) return;
  // {"event":…,"id":…,"payload":…} with the members in the order a JSON object keeps them.
  const std::string head =
      "{\"event\":" + dump_lossy(nlohmann::json(std::string(event))) + ",\"id\":";
  // Only the id differs between listeners, so it goes between two ready-made halves:
  // {"event":"a","id": then 7 then ,"payload":null}.
  const std::string tail = ",\"payload\":" + dump_lossy(payload) + "}";
  std::vector<std::uint64_t> gone;
  for (const auto& [id, channel] : chosen) {
    if (!channel->send(head + std::to_string(id) + tail).ok()) gone.push_back(id);
  }
  if (gone.empty()) return;
  std::lock_guard lock(m_mutex);
  // Erasing by id does nothing if another thread has removed the listener since the copy was made.
  for (std::uint64_t id : gone) m_listeners.erase(id);
}

Result<nlohmann::json> event_command(EventHub& hub, const CallContext& call,
                                     std::string_view command, const nlohmann::json& json) {
  const Args args(command, json, ArgDialect::service);
  if (command == "listen") {
    ASSIGN_OR_RETURN(std::string event, read_event(args));
    ASSIGN_OR_RETURN(std::string target, read_target(args, false));
    // The channel is opened last, so a bad event or target fails before one exists.
    ASSIGN_OR_RETURN(std::shared_ptr<Channel> channel, args.channel("handler", call));
    const std::uint64_t id = hub.listen(std::move(event), std::move(target), std::move(channel));
    return nlohmann::json(id);
  }
  if (command == "unlisten") {
    ASSIGN_OR_RETURN(std::string event, read_event(args));
    const nlohmann::json& id = args.value_or_null("eventId");
    // JSON numbers such as -1 or 1.5 and the text "7" are refused here, before the conversion.
    if (!id.is_number_unsigned()) return args.error("eventId", "expected a listener id");
    hub.unlisten(event, id.get<std::uint64_t>());
    return nlohmann::json(nullptr);
  }
  if (command == "emit" || command == "emit_to") {
    // Plain `emit` also honours a target when one is given; `emit_to` differs in insisting on it.
    ASSIGN_OR_RETURN(std::string target, read_target(args, command == "emit_to"));
    ASSIGN_OR_RETURN(std::string event, read_event(args));
    // A missing payload is delivered as null.
    hub.emit(event, args.value_or_null("payload"), target);
    return nlohmann::json(nullptr);
  }
  return not_found("Command plugin:event|" + std::string(command) + " not found");
}

}  // namespace inkmere
