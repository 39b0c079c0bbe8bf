// The writer of the database: the compact file text and the reply objects.
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "core/store/database.h"
#include "core/store/database_schema.h"

namespace inkmere {
namespace {

using json = nlohmann::json;
using schema::Record;

// Characters below U+0020, the quotation mark and the backslash need an escape.
constexpr std::array<bool, 256> k_needs_escape = [] {
  // Starts all false, so bytes from 0x80 up stay false and UTF-8 sequences are copied unchanged.
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}();

// True when one of the 8 bytes of `w` needs an escape: below 0x20, '"' or '\\'.
constexpr bool any_needs_escape(std::uint64_t w) {
  // Each test subtracts within all 8 bytes at once and looks for a high bit that the subtraction
  // set. For 0x0A, 0x0A - 0x20 gives 0xEA, a hit; for 0x41 it gives 0x21, no hit. `~w` drops bytes
  // that had the high bit already, such as 0xC3. A borrow from a real hit can also flag the byte
  // above it, so the result tells only whether there is a hit, not where.
  constexpr std::uint64_t k_ones = 0x0101010101010101ull;
  constexpr std::uint64_t k_highs = 0x8080808080808080ull;
  const auto has_zero = [](std::uint64_t x) { return ((x - k_ones) & ~x & k_highs) != 0; };
  const bool below_space = ((w - k_ones * 0x20) & ~w & k_highs) != 0;
  // XOR with a repeated character turns each matching byte into zero, which reduces "equals" to
  // the zero test.
  return below_space || has_zero(w ^ (k_ones * '"')) || has_zero(w ^ (k_ones * '\\'));
}

// The index of the first byte at or after `i` that needs an escape, or s.size(). Texts are
// mostly plain, so blocks of bytes are checked at once.
std::size_t next_special(std::string_view s, std::size_t i) {
#if defined(__SSE2__) || defined(_M_X64)
  // SSE2 has no unsigned "less than" for bytes. The larger of a byte and 0x1F equals 0x1F exactly
  // when the byte is at most 0x1F, which also keeps bytes from 0x80 up out of the hits.
  const __m128i below_space = _mm_set1_epi8(0x1F);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  for (; i + 16 <= s.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    const __m128i hits =
        _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, below_space), below_space),
                     _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
    // The mask has one bit per byte, lowest address first, so its trailing zeros count the plain
    // bytes before the hit: mask 0b1000 gives `i + 3`.
    if (const int mask = _mm_movemask_epi8(hits); mask != 0)
      return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
  }
#endif
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    // Copied rather than read through a cast pointer, since the text may start at any alignment.
    std::memcpy(&w, s.data() + i, 8);
    if (any_needs_escape(w)) break;
  }
  // Finishes the last bytes, fewer than 8, or finds the exact position inside the block that ended
  // the loop above.
  for (; i < s.size(); ++i)
    if (k_needs_escape[static_cast<unsigned char>(s[i])]) return i;
  return s.size();
}

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out.append("\\\"", 2); break;
    case '\\': out.append("\\\\", 2); break;
    case '\b': out.append("\\b", 2); break;
    case '\t': out.append("\\t", 2); break;
    case '\n': out.append("\\n", 2); break;
    case '\f': out.append("\\f", 2); break;
    case '\r': out.append("\\r", 2); break;
    default: {
      static constexpr char k_hex[] = "0123456789abcdef";
      const char escape[6] = {'\\', 'u', '0', '0', k_hex[c >> 4], k_hex[c & 0xF]};
      out.append(escape, sizeof escape);
    }
  }
}

// Copies plain stretches whole and breaks them only at escapes. For a"b the search stops at 1: "a"
// is copied, the quote is escaped, `run` becomes 2, and the append after the loop adds "b". A text
// without escapes is one single append.
void append_string(std::string& out, std::string_view s) {
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = next_special(s, 0); i < s.size(); i = next_special(s, i + 1)) {
    out.append(s.data() + run, i - run);
    append_escape(out, static_cast<unsigned char>(s[i]));
    run = i + 1;
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

void append_integer(std::string& out, std::int64_t value) {
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;  // 24 characters always hold a 64-bit integer
  // `to_chars` writes no terminator, so the length comes from `end`.
  out.append(buffer, end);
}

template <typename R>
void append_record(std::string& out, const R& record) {
  out.push_back('{');
  bool first = true;
  for (const auto& field : Record<R>::fields) {
    if (!first) out.push_back(',');
    first = false;
    // Keys are plain ASCII names and need no escape.
    out.push_back('"');
    out.append(field.key);
    out.append("\":", 2);
    if (field.text) {
      append_string(out, record.*field.text);
    } else if (field.i32) {
      append_integer(out, record.*field.i32);
    } else {
      append_integer(out, record.*field.i64);
    }
  }
  out.push_back('}');
}

template <typename R>
void append_collection(std::string& out, const std::map<std::string, R>& records) {
  out.push_back('{');
  bool first = true;
  // The map iterates in key order, so equal databases give identical text.
  for (const auto& [id, record] : records) {
    if (!first) out.push_back(',');
    first = false;
    append_string(out, id);
    out.push_back(':');
    append_record(out, record);
  }
  out.push_back('}');
}

// Room for the whole text in one allocation: every text unescaped plus the keys and numbers, with
// a margin for escapes.
template <typename R>
std::size_t estimated_size(const std::map<std::string, R>& records) {
  std::size_t size = 0;
  for (const auto& [id, record] : records) {
    // Each field counts 24 bytes for its key, punctuation and digits, so a project adds 144
    // besides its texts. It is only an estimate: a text that outgrows it still comes out right, at
    // the cost of another allocation.
    size += 2 * id.size() + 24 * Record<R>::fields.size();
    for (const auto& field : Record<R>::fields)
      if (field.text) size += (record.*field.text).size();
  }
  return size;
}

std::size_t estimated_size(const Database& db) {
  const std::size_t size = 64 + estimated_size(db.projects) + estimated_size(db.chapters) +
                           estimated_size(db.scenes) + estimated_size(db.shots);
  // The margin is one eighth: 800 becomes 900.
  return size + size / 8;
}

// The same walk over the schema as `append_record`, but nlohmann::json keeps object keys sorted,
// so a reply lists them alphabetically and not in schema order.
template <typename R>
json to_json(const R& record) {
  json object = json::object();
  for (const auto& field : Record<R>::fields) {
    if (field.text) {
      object[field.key] = record.*field.text;
    } else if (field.i32) {
      object[field.key] = record.*field.i32;
    } else {
      object[field.key] = record.*field.i64;
    }
  }
  return object;
}

}  // namespace

std::string serialize_database(const Database& db) {
  std::string out;
  serialize_database_into(db, out);
  return out;
}

void serialize_database_into(const Database& db, std::string& out) {
  // Replaces whatever `out` held but keeps its capacity, so a caller that passes the same string
  // again can avoid a new allocation.
  out.clear();
  out.reserve(estimated_size(db));
  out.append("{\"projects\":");
  append_collection(out, db.projects);
  out.append(",\"chapters\":");
  append_collection(out, db.chapters);
  out.append(",\"scenes\":");
  append_collection(out, db.scenes);
  out.append(",\"shots\":");
  append_collection(out, db.shots);
  out.push_back('}');
}

json record_json(const Project& record) {
  return to_json(record);
}
json record_json(const Chapter& record) {
  return to_json(record);
}
json record_json(const Scene& record) {
  return to_json(record);
}
json record_json(const Shot& record) {
  return to_json(record);
}

}  // namespace inkmere
