/*
 * Trims Unicode white space, converts between paths and UTF-8 text, and words system errors.
 * Trimming rests on a strict UTF-8 decoder: it walks forward from the front and, by way of
 * previous_start, backward from the end. An invalid byte counts as a unit of one byte that is not
 * white space, so it stops the trimming and stays in the text.
 */
#include "host_text.h"

#include "text_decoding.h"

namespace inkmere {
namespace {

// Lies above 0x10FFFF, so it equals no decoded character and is_white_space is false for it.
constexpr char32_t k_invalid = 0xFFFFFFFF;

// Decodes the code point at `text[at]` and stores its length in `length` (1 for an invalid
// byte, which decodes to k_invalid).
char32_t decode_at(std::string_view text, std::size_t at, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  length = 1;
  if (lead < 0x80) return lead;
  std::size_t trail = 0;
  char32_t value = 0;
  // The least value allowed for the sequence's length, which exposes overlong forms: E0 80 A0
  // yields 0x20, below 0x800, and is rejected instead of passing as a blank.
  char32_t smallest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1, value = lead & 0x1Fu, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2, value = lead & 0x0Fu, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3, value = lead & 0x07u, smallest = 0x10000;
  } else {
    return k_invalid;
  }
  if (text.size() - at <= trail) return k_invalid;
  for (std::size_t k = 1; k <= trail; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0u) != 0x80u) return k_invalid;
    // Each trail byte adds six bits: E3 80 80 gives 3, then 0xC0, then 0x3000, the ideographic
    // space.
    value = (value << 6) | (next & 0x3Fu);
  }
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return k_invalid;
  }
  length = trail + 1;
  return value;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The start of the code point that ends just before `end` (or end - 1 when none does).
std::size_t previous_start(std::string_view text, std::size_t end) {
  // Steps back over at most three continuation bytes, as a code point has at most four bytes.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 &&
         (static_cast<unsigned char>(text[start]) & 0xC0u) == 0x80u) {
    --start;
  }
  std::size_t length = 0;
  // The code point must end exactly at `end`. In "A" followed by a stray 0x80, the walk stops at
  // "A", whose length 1 does not reach 2, so the stray byte stands alone.
  if (decode_at(text, start, length) != k_invalid && start + length == end) return start;
  return end - 1;
}

}  // namespace

// The result is a view into the caller's buffer and must not outlive it; text of white space alone
// gives an empty view.
std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  std::size_t length = 0;
  while (begin < text.size() && is_white_space(decode_at(text, begin, length))) begin += length;
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = previous_start(text, end);
    if (!is_white_space(decode_at(text, start, length))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string path_text(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
#else
  return decode_utf8_lossy(path.native());
#endif
}

std::filesystem::path utf8_path(std::string_view text) {
#ifdef _WIN32
  // A u8string marks the bytes as UTF-8; from a plain std::string, Windows would read them in the
  // system code page.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
  return std::filesystem::path(std::string(text));
#endif
}

std::string os_error_text(int error_number) {
  return os_error_text(std::error_code(error_number, std::system_category()));
}

std::string os_error_text(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

}  // namespace inkmere
