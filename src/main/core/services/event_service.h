// The shell's event service: pages listen to named events, and the host or a page emits them.
//
//   listen {event, target?, handler} → the listener's id. `handler` is a page channel
//     ("__CHANNEL__:" + id); each event reaches it as one message {event, id, payload}.
//   unlisten {event, eventId} → null. An unknown id is no error.
//   emit {event, payload?} → null; every listener of the event gets it.
//   emit_to {target, event, payload?} → null; listeners bound to that window or web view label
//     and listeners bound to none get it.
// `target` is a label text or an object with a `label`. Event names are 1 to 128 characters of
// letters, digits, "-", "/", ":" and "_".
//
// The host's own events use the same hub: the file drop is `k_file_drop_event` with the payload
// {paths: [absolute paths], position: {x, y}} (position in window pixels).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/result.h"
#include "core/call/call.h"

namespace inkmere {

inline constexpr std::string_view k_file_drop_event = "sivelo://drag-drop";

Status check_event_name(std::string_view name);

// Listeners by event, each with the page channel its messages go to. Thread-safe; deliveries
// run on the caller's thread, outside the lock.
class EventHub {
 public:
  // `target` empty: any. Answers the new listener's id. Listeners whose channel closed (their
  // page is gone) are dropped here too, so a page that reloads and listens again leaves none
  // behind.
  std::uint64_t listen(std::string event, std::string target, std::shared_ptr<Channel> channel);
  void unlisten(std::string_view event, std::uint64_t id);
  // Delivers {event, id, payload} to every listener of `event` (with `target` set: only those
  // bound to it or to none); the payload is written out once, not copied per listener. A
  // listener whose delivery fails (its page is gone) is dropped.
  void emit(std::string_view event, const nlohmann::json& payload, std::string_view target = {});

  // Listeners held. Any thread.
  std::size_t size();

 private:
  struct Listener {
    std::string event;
    std::string target;
    std::shared_ptr<Channel> channel;
  };
  std::mutex m_mutex;
  std::uint64_t m_next_id = 1;
  std::map<std::uint64_t, Listener> m_listeners;
};

// Runs one of the four commands; a listener's channel is opened for the calling document.
Result<nlohmann::json> event_command(EventHub& hub, const CallContext& call,
                                     std::string_view command, const nlohmann::json& args);

}  // namespace inkmere
