/*
 * Answers `stream_chat` with an `unavailable` error; nothing reaches the channel.
 */
#include "relay.h"

namespace inkmere {

Result<std::string> stream_chat(const ChatRequest&, Channel&, const RelayOptions&) {
  return unavailable("stream_chat is not built yet");
}

}  // namespace inkmere
