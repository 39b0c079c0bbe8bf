// The chat stream relay: streaming chat-completion requests, their content deltas sent on each
// call's channel as they arrive, the whole text answered at the end.
//
// Every call of the host runs on one `RelayLoop`: one thread that drives all transfers through one
// HTTP client loop, so a thousand streams cost one thread, not a thousand. A call ends at the
// first send its channel refuses (the page that owns it is gone or closed it): the request to
// the provider is dropped at once instead of running on unread.
//
//   RelayLoop relay;
//   relay.start(std::move(request), channel, {}, [reply](Result<std::string> answer) {
//     settle(*reply, std::move(answer));
//   });
//   ...
//   relay.shutdown(std::chrono::seconds(2));   // at window close
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/base/result.h"
#include "core/call/call.h"
#include "core/relay/chat_request.h"

namespace inkmere {

struct RelayOptions {
  // No data for this long (from sending the request on) ends the call.
  std::chrono::milliseconds idle_limit{std::chrono::seconds(120)};
  // The debug log; empty means data_dir_path() / "stream_debug.log".
  std::filesystem::path log_path;
};

class RelayLoop {
 public:
  // The call's answer: the whole text, or the text the interface shows.
  using Done = std::function<void(Result<std::string> answer)>;

  // The loop's thread starts with the first call.
  RelayLoop();
  // Ends every call unanswered and waits for the thread.
  ~RelayLoop();
  RelayLoop(const RelayLoop&) = delete;
  RelayLoop& operator=(const RelayLoop&) = delete;

  // Starts one call. `done` runs exactly once, on the loop's thread, unless the loop shuts down
  // first: then it never runs. Any thread; after shutdown the call is dropped unanswered.
  void start(ChatRequest request, std::shared_ptr<Channel> on_chunk, RelayOptions options,
             Done done);

  // Ends every call where it stands (no answer, nothing more sent, connections released) and
  // stops the thread, waiting at most `limit`. True when it stopped in time. Any thread.
  bool shutdown(std::chrono::milliseconds limit);

  // Calls started and not yet answered. Any thread.
  std::size_t active_calls() const;

 private:
  struct State;
  std::shared_ptr<State> m_state;
};

// One call on a loop of its own, waited for: the relay for tools and tests. Thread-safe.
Result<std::string> stream_chat(const ChatRequest& request, Channel& on_chunk,
                                const RelayOptions& options = {});

}  // namespace inkmere
