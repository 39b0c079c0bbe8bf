// Turning received bytes into UTF-8 text, and the small Unicode helpers the chat stream relay
// needs (trimming, counting and cutting by characters).
//
// "Characters" here are Unicode scalar values. Every function that takes text expects valid
// UTF-8 (the output of `decode_utf8_lossy` or of the JSON reader) unless it says otherwise.
//
//   std::string line = decode_utf8_lossy(bytes);
//   std::string_view field = trim_white_space(line);
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace inkmere {

// `bytes` as UTF-8 with every maximal ill-formed subsequence replaced by one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// Decodes a response body by its Content-Type header value (may be empty): a byte-order mark
// (UTF-8, UTF-16LE, UTF-16BE) wins and is removed; else the "charset" parameter names the
// encoding; a missing or unknown charset means UTF-8. Malformed input becomes U+FFFD.
std::string decode_body_text(std::string_view bytes, std::string_view content_type);

// `text` without Unicode White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

// The number of characters in `text`.
std::size_t count_chars(std::string_view text);

// The first `limit` characters of `text` (all of it when shorter).
std::string_view first_chars(std::string_view text, std::size_t limit);

}  // namespace inkmere
