/*
 * Turns the interface's event commands into calls on an EventHub and delivers emitted events to
 * the registered listeners. event_command checks the arguments, wraps the named channel in a
 * callback and hands it to the hub, which keeps the listeners in one map guarded by m_mutex. An
 * emit copies the matching callbacks under the lock, runs them without it, then locks again to
 * drop those whose delivery failed. The id that listen returns must come back to unlisten together
 * with the same event name.
 */
#include "event_service.h"

#include <vector>

#include "service_args.h"

namespace inkmere {
namespace {

// A handler is this prefix and the channel's id: "__CHANNEL__:7" opens channel "7".
constexpr std::string_view k_channel_prefix = "__CHANNEL__:";

nlohmann::json member_or_null(const nlohmann::json& object, const char* key);

Result<std::string> read_event(const nlohmann::json& args, std::string_view command) {
  ASSIGN_OR_RETURN(std::string event, required_string(args, command, "event"));
  if (Status named = check_event_name(event); !named.ok()) {
    return invalid_args(command, "event", named.error().message());
  }
  return event;
}

// An empty result means "no particular target" to the hub. `required` concerns only a missing or
// null target; an object whose label is absent or null gives the empty string in both cases.
Result<std::string> read_target(const nlohmann::json& args, std::string_view command,
                                bool required) {
  const nlohmann::json target = member_or_null(args, "target");
  if (target.is_null()) {
    if (required) return invalid_args(command, "target", "expected a label");
    return std::string();
  }
  if (target.is_string()) return target.get<std::string>();
  if (target.is_object()) {
    const nlohmann::json label = member_or_null(target, "label");
    if (label.is_null()) return std::string();
    if (label.is_string()) return label.get<std::string>();
  }
  return invalid_args(command, "target", "expected a label or an object with a label");
}

// A missing key, an explicit null and a non-object all come back as null, so callers need a single
// test; at() alone would throw for a missing key.
nlohmann::json member_or_null(const nlohmann::json& object, const char* key) {
  return object.is_object() && object.contains(key) ? object.at(key) : nlohmann::json(nullptr);
}

}  // namespace

Status check_event_name(std::string_view name) {
  // size() counts bytes, which equals characters for the names accepted here, since the loop below
  // lets only ASCII through.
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

std::uint64_t EventHub::listen(std::string event, std::string target, Deliver deliver) {
  std::lock_guard lock(m_mutex);
  const std::uint64_t id = m_next_id++;
  m_listeners.emplace(id, Listener{std::move(event), std::move(target), std::move(deliver)});
  return id;
}

void EventHub::unlisten(std::string_view event, std::uint64_t id) {
  std::lock_guard lock(m_mutex);
  auto it = m_listeners.find(id);
  // The event must match as well as the id; an unknown id, or one registered for another event,
  // changes nothing and is not reported.
  if (it != m_listeners.end() && it->second.event == event) m_listeners.erase(it);
}

void EventHub::emit(std::string_view event, const nlohmann::json& payload,
                    std::string_view target) {
  // Copies let the callbacks run without the mutex, so one that calls listen or unlisten does not
  // wait for a lock emit itself holds. A listener removed in the meantime can still get this
  // message.
  std::vector<std::pair<std::uint64_t, Deliver>> chosen;
  {
    std::lock_guard lock(m_mutex);
    for (const auto& [id, listener] : m_listeners) {
      if (listener.event != event) continue;
      // Targets are compared only when both sides name one: an emit to "main" reaches listeners on
      // "main" and on "", but not on "side", while an emit to "" reaches the listeners of every
      // target.
      if (!target.empty() && !listener.target.empty() && listener.target != target) continue;
      chosen.emplace_back(id, listener.deliver);
    }
  }
  std::vector<std::uint64_t> gone;
  for (const auto& [id, deliver] : chosen) {
    const nlohmann::json message = {{"event", event}, {"id", id}, {"payload", payload}};
    if (!deliver(message).ok()) gone.push_back(id);
  }
  if (gone.empty()) return;
  std::lock_guard lock(m_mutex);
  // Erased by id, since the map may have changed between the two locks; an id already gone is
  // ignored, and listen does not hand out an old id again.
  for (std::uint64_t id : gone) m_listeners.erase(id);
}

Result<nlohmann::json> event_command(EventHub& hub, BridgeServices& services,
                                     std::string_view command, const nlohmann::json& args) {
  if (command == "listen") {
    ASSIGN_OR_RETURN(std::string event, read_event(args, command));
    ASSIGN_OR_RETURN(std::string target, read_target(args, command, false));
    ASSIGN_OR_RETURN(std::string handler, required_string(args, command, "handler"));
    // rfind with position 0 tests only the start of the string; the size test rejects a prefix
    // with no id after it.
    if (handler.rfind(k_channel_prefix, 0) != 0 || handler.size() == k_channel_prefix.size()) {
      return invalid_args(command, "handler", "expected a channel");
    }
    std::shared_ptr<Channel> channel =
        services.open_channel(std::string_view(handler).substr(k_channel_prefix.size()));
    if (!channel) return invalid_args(command, "handler", "the channel is not open");
    // The callback shares ownership of the channel, so the object lives at least as long as the
    // listener entry or a copy that emit is running.
    const std::uint64_t id = hub.listen(
        std::move(event), std::move(target),
        [channel](const nlohmann::json& message) { return channel->send(message.dump()); });
    return nlohmann::json(id);
  }
  if (command == "unlisten") {
    ASSIGN_OR_RETURN(std::string event, read_event(args, command));
    const nlohmann::json id = member_or_null(args, "eventId");
    // Negative and fractional numbers fail here, so the conversion below cannot wrap: -1 is
    // rejected instead of becoming a huge id.
    if (!id.is_number_unsigned()) return invalid_args(command, "eventId", "expected a listener id");
    hub.unlisten(event, id.get<std::uint64_t>());
    return nlohmann::json(nullptr);
  }
  if (command == "emit" || command == "emit_to") {
    ASSIGN_OR_RETURN(std::string target, read_target(args, command, command == "emit_to"));
    ASSIGN_OR_RETURN(std::string event, read_event(args, command));
    hub.emit(event, member_or_null(args, "payload"), target);
    return nlohmann::json(nullptr);
  }
  return not_found("Command plugin:event|" + std::string(command) + " not found");
}

}  // namespace inkmere
