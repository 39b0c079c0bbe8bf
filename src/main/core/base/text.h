// The host's one text module: UTF-8 validation and decoding, the decoding of received bodies,
// trimming, counting and cutting by characters, and the texts it builds from outside values
// (paths and system errors made fit for a reply, which travels as a JSON string).
//
// "Characters" here are Unicode scalar values. Every function that takes text expects valid
// UTF-8 (the output of `decode_utf8_lossy` or of the JSON reader) unless it says otherwise.
//
//   std::string line = decode_utf8_lossy(bytes);
//   std::string_view field = trim_white_space(line);
//   return io_error("写入媒体文件失败: " + os_error_text(errno));
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace inkmere {

// True when `s` is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view s);

// `bytes` as UTF-8 with every maximal ill-formed subsequence replaced by one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// Decodes a response body by its Content-Type header value (may be empty): a byte-order mark
// (UTF-8, UTF-16LE, UTF-16BE) wins and is removed; else the "charset" parameter names the
// encoding; a missing or unknown charset means UTF-8. Malformed input becomes U+FFFD.
std::string decode_body_text(std::string_view bytes, std::string_view content_type);

// `text` without the white space at both ends: ASCII blanks and controls 9 to 13 and the Unicode
// space characters (U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000). Bytes that are not valid UTF-8 are kept as they are.
std::string_view trim_white_space(std::string_view text);

// The number of characters in `text`.
std::size_t count_chars(std::string_view text);

// The first `limit` characters of `text` (all of it when shorter).
std::string_view first_chars(std::string_view text, std::size_t limit);

// `text` itself when it has at most `limit` characters, else its first `limit` characters and
// "…": how a value from outside is shown in an error text.
std::string shown_text(std::string_view text, std::size_t limit);

// `text` with A-Z turned into a-z; every other byte as it is.
std::string lower_ascii(std::string_view text);

// A path as it is shown in a reply or a message.
std::string path_text(const std::filesystem::path& path);

// The path that a UTF-8 argument of the interface names.
std::filesystem::path utf8_path(std::string_view text);

// The host's one text for a system error: the system's message, then " (os error N)", e.g.
// "No such file or directory (os error 2)".
std::string os_error_text(int error_number);
std::string os_error_text(const std::error_code& error);

}  // namespace inkmere
