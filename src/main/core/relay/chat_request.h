// The chat request that the interface hands to `stream_chat`.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/base/result.h"

namespace inkmere {

struct ChatRequest {
  std::string url;
  std::string api_key;  // secret: only ever sent in the Authorization header
  std::string model;
  std::string system_prompt;
  std::string user_prompt;
  double temperature = 0;
  std::uint32_t max_tokens = 0;
  nlohmann::json extra_body;  // entries are added to the request body
};

// Reads the `request` argument. On failure the message is the reader's own detail text, which
// the dispatcher places after "invalid args `request` for command `stream_chat`: ". The message
// never contains the key. `extraBody` is moved out of `value`, not copied.
Result<ChatRequest> read_chat_request(nlohmann::json value);

}  // namespace inkmere
