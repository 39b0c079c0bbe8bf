/*
 * Converts bytes from outside into UTF-8 and measures, cuts and trims UTF-8 text. A body goes
 * through decode_body_text, where a byte order mark decides first, then the charset of the content
 * type, and UTF-8 with replacements is the fallback. Validation, lossy decoding and trimming share
 * utf8_sequence, so they agree on what is well-formed. Counting and cutting only look for bytes
 * that are not continuation bytes, which needs no decoding. Paths and system errors are turned
 * into text at the end.
 */
#include "core/base/text.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <vector>

#ifndef _WIN32
#include <iconv.h>
#endif

namespace inkmere {
namespace {

constexpr std::string_view k_replacement = "\xEF\xBF\xBD";

// Appends the shortest UTF-8 form without checking `cp`, so callers must keep surrogates and
// values above U+10FFFF out. U+20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The length of the well-formed sequence at the start of `s` (not empty), or 0 with `bad` set to
// the length of its maximal ill-formed prefix (at least 1). The one UTF-8 reader of the host.
std::size_t utf8_sequence(std::string_view s, std::size_t& bad) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  // C0 and C1 are left out because they could only start an overlong form of an ASCII character.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    // A lower second byte would be an overlong form of a code point below U+0800.
    if (b0 == 0xE0) lo = 0xA0;
    // ED followed by A0 or more would encode a surrogate, U+D800 to U+DFFF.
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    // The lower bound shuts out overlong forms of code points below U+10000, and the upper bound
    // for F4 shuts out values above U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (k >= s.size()) {
      bad = k;
      return 0;
    }
    const auto b = static_cast<unsigned char>(s[k]);
    const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) {
      // The byte at `k` is not part of the bad prefix, so the caller reads it again as a possible
      // lead: E2 82 41 gives 2, and the "A" survives.
      bad = k;
      return 0;
    }
  }
  return need + 1;
}

std::string decode_utf16(std::string_view bytes, bool little_endian) {
  std::string out;
  out.reserve(bytes.size());
  // Reads bytes `i` and `i + 1`, so both must exist; the loop condition and the `i + 3` test below
  // see to that.
  const auto unit_at = [&](std::size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return little_endian ? (b << 8 | a) : (a << 8 | b);
  };
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const char32_t unit = unit_at(i);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t next = unit_at(i + 2);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        // Skips the low surrogate; the loop's own step skips the high one.
        i += 2;
        continue;
      }
    }
    // A surrogate without its partner is replaced alone, and the unit after it is then decoded in
    // its own right.
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      out += k_replacement;
    } else {
      append_utf8(out, unit);
    }
  }
  if (i < bytes.size()) out += k_replacement;  // an odd byte at the end
  return out;
}

enum class Encoding { utf8, utf16le, utf16be, other };

struct Label {
  const char* label;
  const char* converter;  // a name the system converter knows
};

// Encoding labels as browsers and HTTP clients accept them, mapped to converter names.
constexpr Label k_labels[] = {
    {"chinese", "GB18030"},    {"csgb2312", "GB18030"},     {"csiso58gb231280", "GB18030"},
    {"gb2312", "GB18030"},     {"gb_2312", "GB18030"},      {"gb_2312-80", "GB18030"},
    {"gbk", "GB18030"},        {"iso-ir-58", "GB18030"},    {"x-gbk", "GB18030"},
    {"gb18030", "GB18030"},    {"big5", "BIG5-HKSCS"},      {"big5-hkscs", "BIG5-HKSCS"},
    {"cn-big5", "BIG5-HKSCS"}, {"csbig5", "BIG5-HKSCS"},    {"x-x-big5", "BIG5-HKSCS"},
    {"euc-jp", "EUC-JP"},      {"x-euc-jp", "EUC-JP"},      {"csshiftjis", "CP932"},
    {"ms932", "CP932"},        {"ms_kanji", "CP932"},       {"shift-jis", "CP932"},
    {"shift_jis", "CP932"},    {"sjis", "CP932"},           {"windows-31j", "CP932"},
    {"x-sjis", "CP932"},       {"euc-kr", "CP949"},         {"cseuckr", "CP949"},
    {"korean", "CP949"},       {"ks_c_5601-1987", "CP949"}, {"windows-949", "CP949"},
    {"ascii", "CP1252"},       {"us-ascii", "CP1252"},      {"iso-8859-1", "CP1252"},
    {"iso8859-1", "CP1252"},   {"iso_8859-1", "CP1252"},    {"latin1", "CP1252"},
    {"l1", "CP1252"},          {"cp1252", "CP1252"},        {"koi8-r", "KOI8-R"},
    {"koi8", "KOI8-R"},        {"koi8-u", "KOI8-U"},
};

// Expects a label already in lower case, since the comparisons are exact. The table goes first, so
// "iso-8859-1" becomes CP1252 and never reaches the numbered loop.
std::optional<std::string> converter_for(const std::string& label) {
  for (const auto& entry : k_labels)
    if (label == entry.label) return std::string(entry.converter);
  // windows-1250 … windows-1258 and cp125x.
  for (const char* prefix : {"windows-125", "cp125", "x-cp125"}) {
    const std::string_view p(prefix);
    // Exactly one digit may follow the prefix: "windows-1252" gives CP1252, while "windows-12520"
    // does not match.
    if (label.size() == p.size() + 1 && label.starts_with(p) && label.back() >= '0' &&
        label.back() <= '8')
      return std::string("CP125") + label.back();
  }
  // iso-8859-2 … iso-8859-16.
  for (const char* prefix : {"iso-8859-", "iso8859-", "iso_8859-"}) {
    const std::string_view p(prefix);
    if (!label.starts_with(p)) continue;
    const std::string number = label.substr(p.size());
    if (number.empty() || number.size() > 2 || !std::isdigit(static_cast<unsigned char>(number[0])))
      continue;
    // The text starts with a digit and has at most two characters, so stoi can neither throw nor
    // overflow.
    const int n = std::stoi(number);
    // There is no ISO-8859-12, so that number gets no converter.
    if (n >= 2 && n <= 16 && n != 12) return "ISO-8859-" + std::to_string(n);
  }
  return std::nullopt;
}

// The first charset parameter decides, and without one the answer is UTF-8. The string is filled
// only for Encoding::other.
std::pair<Encoding, std::string> encoding_for(std::string_view content_type) {
  // Parameters follow the media type, separated by ";".
  std::size_t pos = content_type.find(';');
  while (pos != std::string_view::npos) {
    std::string_view rest = content_type.substr(pos + 1);
    const auto next = rest.find(';');
    std::string_view param = trim_white_space(rest.substr(0, next));
    // `next` counts from `pos + 1`, where `rest` begins: in "a;b;c" the first separator is at 1,
    // `next` is 1, and the new position is 3.
    pos = next == std::string_view::npos ? next : pos + 1 + next;
    const auto eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    if (lower_ascii(trim_white_space(param.substr(0, eq))) != "charset") continue;
    std::string_view value = trim_white_space(param.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    const std::string label = lower_ascii(trim_white_space(value));
    if (label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8")
      return {Encoding::utf8, {}};
    if (label == "utf-16" || label == "utf-16le" || label == "ucs-2" || label == "unicode")
      return {Encoding::utf16le, {}};
    if (label == "utf-16be") return {Encoding::utf16be, {}};
    if (auto name = converter_for(label)) return {Encoding::other, *name};
    // An unknown label ends the search as UTF-8; a later charset parameter is not consulted.
    return {Encoding::utf8, {}};
  }
  return {Encoding::utf8, {}};
}

#ifndef _WIN32
// Decodes through the system converter; bytes it cannot convert become U+FFFD.
std::optional<std::string> decode_with_iconv(std::string_view bytes, const std::string& name) {
  // A name the converter does not know gives nullopt, which sends decode_body_text to its UTF-8
  // fallback.
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  std::vector<char> buffer(4096);
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  while (in_left > 0) {
    char* dst = buffer.data();
    std::size_t dst_left = buffer.size();
    const std::size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
    // Kept before the result is checked, because a call that fails has already converted the bytes
    // ahead of the failure.
    out.append(buffer.data(), buffer.size() - dst_left);
    if (rc != static_cast<std::size_t>(-1)) continue;
    // Only the output buffer was full; `in` has advanced, so the next round continues with an
    // empty buffer.
    if (errno == E2BIG) continue;
    out += k_replacement;
    if (errno == EINVAL) break;  // incomplete sequence at the end
    // Steps over one byte that cannot be converted; the call below then puts the converter back in
    // its initial shift state before it goes on.
    ++in;
    --in_left;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return out;
}
#endif

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Lies above U+10FFFF, so no decoded code point can equal it.
constexpr char32_t k_invalid = 0xFFFFFFFF;

// The code point at `text[at]` and its length in `length` (1 for an invalid byte, which decodes
// to k_invalid).
char32_t decode_at(std::string_view text, std::size_t at, std::size_t& length) {
  std::size_t bad = 0;
  length = utf8_sequence(text.substr(at), bad);
  if (length == 0) {
    length = 1;
    return k_invalid;
  }
  const auto lead = static_cast<unsigned char>(text[at]);
  if (length == 1) return lead;
  // The shift leaves just the payload bits of the lead byte: 0x1F for length 2, 0x0F for 3, 0x07
  // for 4. E3 80 80 thus starts as 3 and ends as U+3000.
  char32_t value = lead & (0x7Fu >> length);
  for (std::size_t k = 1; k < length; ++k)
    value = (value << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3Fu);
  return value;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The start of the code point that ends just before `end` (or end - 1 when none does).
std::size_t previous_start(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 &&
         (static_cast<unsigned char>(text[start]) & 0xC0u) == 0x80u) {
    --start;
  }
  std::size_t length = 0;
  // The sequence must end exactly at `end`. For "A" followed by a stray 0x80, the step back lands
  // on "A", whose length of 1 falls short, so the stray byte is taken alone.
  if (decode_at(text, start, length) != k_invalid && start + length == end) return start;
  return end - 1;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t bad = 0;
    const std::size_t len = utf8_sequence(s.substr(i), bad);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Runs of ASCII are copied as they are.
    std::size_t run = i;
    while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
    out.append(bytes.substr(i, run - i));
    i = run;
    if (i >= bytes.size()) break;
    std::size_t bad = 0;
    const std::size_t len = utf8_sequence(bytes.substr(i), bad);
    if (len > 0) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out += k_replacement;
      // `bad` is at least 1, so the loop moves on, and each ill-formed prefix yields one U+FFFD.
      i += bad;
    }
  }
  return out;
}

std::string decode_body_text(std::string_view bytes, std::string_view content_type) {
  // A byte order mark outranks the content type and is left out of the result.
  if (bytes.starts_with("\xEF\xBB\xBF")) return decode_utf8_lossy(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return decode_utf16(bytes.substr(2), true);
  if (bytes.starts_with("\xFE\xFF")) return decode_utf16(bytes.substr(2), false);
  const auto [encoding, converter] = encoding_for(content_type);
  switch (encoding) {
    case Encoding::utf16le: return decode_utf16(bytes, true);
    case Encoding::utf16be: return decode_utf16(bytes, false);
    case Encoding::other:
#ifndef _WIN32
      if (auto text = decode_with_iconv(bytes, converter)) return *text;
#endif
      break;
    case Encoding::utf8: break;
  }
  return decode_utf8_lossy(bytes);
}

// Counts the bytes that are not continuation bytes, which equals the code points of valid UTF-8;
// stray continuation bytes add nothing.
std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += is_continuation(c) ? 0 : 1;
  return n;
}

std::string_view first_chars(std::string_view text, std::size_t limit) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(text[i])) continue;
    // The cut falls just before a byte that starts a character, so none is split: "aéb" with a
    // limit of 2 keeps 3 bytes.
    if (seen == limit) return text.substr(0, i);
    ++seen;
  }
  return text;
}

std::string shown_text(std::string_view text, std::size_t limit) {
  const std::string_view head = first_chars(text, limit);
  // Equal sizes mean nothing was cut, so a text of exactly `limit` characters gets no "…".
  if (head.size() == text.size()) return std::string(text);
  return std::string(head) + "…";
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  std::size_t length = 0;
  while (begin < text.size() && is_white_space(decode_at(text, begin, length))) begin += length;
  std::size_t end = text.size();
  // Stopping at `begin` leaves an empty view for text that is all white space. An invalid byte
  // decodes to k_invalid, which is not white space, so it ends the trimming on either side.
  while (end > begin) {
    const std::size_t start = previous_start(text, end);
    if (!is_white_space(decode_at(text, start, length))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

// Changes A to Z only, whatever the locale, so the bytes of multi-byte characters stay as they
// are.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string path_text(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
#else
  // A POSIX file name may hold any bytes but "/" and NUL; invalid ones become U+FFFD, so the text
  // is for showing and may not lead back to the same file through utf8_path.
  return decode_utf8_lossy(path.native());
#endif
}

std::filesystem::path utf8_path(std::string_view text) {
#ifdef _WIN32
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
  return std::filesystem::path(std::string(text));
#endif
}

std::string os_error_text(int error_number) {
  return os_error_text(std::error_code(error_number, std::system_category()));
}

// On Linux, error 2 reads "No such file or directory (os error 2)".
std::string os_error_text(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

}  // namespace inkmere
