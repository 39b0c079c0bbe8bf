/*
 * Turns bytes into padded base64 and back through 24-bit groups, each three bytes or four 6-bit
 * symbols. Decoding uses a reverse table built at compile time from the encoder's own alphabet, so
 * the two cannot disagree. The decoder treats the last group apart, since padding and leftover
 * bits are allowed for there alone, and an error drops whatever was decoded before it.
 */
#include "core/base/base64.h"

#include <array>
#include <cstdint>

namespace inkmere {
namespace {

constexpr std::string_view k_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char k_pad = '=';
// Lies outside the symbol values 0 to 63, so it cannot be mistaken for one.
constexpr std::uint8_t k_no_symbol = 0xFF;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = k_no_symbol;
  for (std::size_t i = 0; i < k_alphabet.size(); ++i) {
    table[static_cast<unsigned char>(k_alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> k_decode = make_decode_table();

std::uint8_t symbol_value(char c) {
  // A plain char may be negative for bytes from 0x80 up; the cast keeps the index within 0 to 255.
  return k_decode[static_cast<unsigned char>(c)];
}

Error invalid_symbol(std::size_t offset, char c) {
  return invalid_argument("Invalid symbol " + std::to_string(static_cast<unsigned char>(c)) +
                          ", offset " + std::to_string(offset) + ".");
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Four symbols for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto byte = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out += k_alphabet[(group >> 18) & 0x3F];
    out += k_alphabet[(group >> 12) & 0x3F];
    out += k_alphabet[(group >> 6) & 0x3F];
    out += k_alphabet[group & 0x3F];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  // Missing bytes count as zero bits, which the decoder insists on. "AB" makes the group 0x414200,
  // symbols 16, 20 and 8, so "QUI=".
  const std::uint32_t group = (byte(i) << 16) | (rest == 2 ? byte(i + 1) << 8 : 0);
  out += k_alphabet[(group >> 18) & 0x3F];
  out += k_alphabet[(group >> 12) & 0x3F];
  out += rest == 2 ? k_alphabet[(group >> 6) & 0x3F] : k_pad;
  out += k_pad;
  return out;
}

// The checks run in the order that decides which error a text gets: a stray last byte first,
// then every complete group but the last, then the last group with its padding.
Result<std::string> base64_decode(std::string_view text) {
  const std::size_t remainder = text.size() % 4;
  if (remainder == 1) {
    const char last = text.back();
    // A valid symbol or "=" passes here and fails further down: "QUJDR" with input length 5,
    // "QUJD=" with symbol 61 at offset 4.
    if (last != k_pad && symbol_value(last) == k_no_symbol) {
      return invalid_symbol(text.size() - 1, last);
    }
  }
  // The last group (complete or not) may hold padding, so it is decoded apart.
  const std::size_t body = text.size() < 4 ? 0 : text.size() - (remainder == 0 ? 4 : remainder);

  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  for (std::size_t at = 0; at < body; at += 4) {
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::uint8_t value = symbol_value(text[at + k]);
      if (value == k_no_symbol) return invalid_symbol(at + k, text[at + k]);
      group = (group << 6) | value;
    }
    out += static_cast<char>((group >> 16) & 0xFF);
    out += static_cast<char>((group >> 8) & 0xFF);
    out += static_cast<char>(group & 0xFF);
  }

  std::array<std::uint8_t, 4> values{};
  std::size_t symbols = 0;
  std::size_t pads = 0;
  std::size_t first_pad = 0;
  char last_symbol = 0;
  for (std::size_t at = body; at < text.size(); ++at) {
    const char c = text[at];
    if (c == k_pad) {
      // Padding may only follow the second or third symbol of the group.
      if (at - body < 2) return invalid_symbol(at, c);
      if (pads == 0) first_pad = at;
      ++pads;
      continue;
    }
    // A symbol after padding puts the blame on the first "=": "QQ=Q" reports symbol 61 at offset
    // 2.
    if (pads > 0) return invalid_symbol(first_pad, k_pad);
    const std::uint8_t value = symbol_value(c);
    if (value == k_no_symbol) return invalid_symbol(at, c);
    values[symbols++] = value;
    last_symbol = c;
  }
  if (!text.empty() && symbols < 2) {
    return invalid_argument("Invalid input length: " + std::to_string(body + symbols));
  }
  // Catches missing padding: "QQ" and "QQ=" count 2 and 3, neither a multiple of four.
  if ((symbols + pads) % 4 != 0) return invalid_argument("Invalid padding");

  const std::uint32_t group = (std::uint32_t{values[0]} << 26) | (std::uint32_t{values[1]} << 20) |
                              (std::uint32_t{values[2]} << 14) | (std::uint32_t{values[3]} << 8);
  const std::size_t bytes = symbols * 6 / 8;
  // Two symbols carry 12 bits, one byte and 4 spare. In "QR==" the R is 17, whose low four bits
  // are 0001, so it is refused, while "QQ==" gives "A". Empty text has a zero group and passes as
  // empty.
  const std::uint32_t unused_bits = ~std::uint32_t{0} >> (bytes * 8);
  if ((group & unused_bits) != 0) {
    return invalid_argument("Invalid last symbol " +
                            std::to_string(static_cast<unsigned char>(last_symbol)) + ", offset " +
                            std::to_string(body + symbols - 1) + ".");
  }
  for (std::size_t k = 0; k < bytes; ++k) out += static_cast<char>((group >> (24 - 8 * k)) & 0xFF);
  return out;
}

}  // namespace inkmere
