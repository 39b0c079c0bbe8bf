// The chat stream relay: one streaming chat-completion request, its content deltas sent on a
// channel as they arrive, the whole text returned at the end.
//
//   ASSIGN_OR_RETURN(std::string text, stream_chat(request, *channel));
#pragma once

#include <chrono>
#include <filesystem>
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

// Blocks until the stream ends; call it off the thread that delivers calls. Thread-safe: many
// calls may run at once. On failure the message is the text the interface shows.
Result<std::string> stream_chat(const ChatRequest& request, Channel& on_chunk,
                                const RelayOptions& options = {});

}  // namespace inkmere
