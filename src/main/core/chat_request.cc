/*
 * Fails each call with an unavailable error, whatever JSON it is given.
 */
#include "chat_request.h"

namespace inkmere {

Result<ChatRequest> read_chat_request(const nlohmann::json&) {
  return unavailable("the chat request reader is not built yet");
}

}  // namespace inkmere
