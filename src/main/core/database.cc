/*
 * Converts the in-memory database to and from its JSON text. Both directions are driven by one
 * constexpr field table per record type, so key names, order and member types are stated once.
 * Writing appends straight to a string, copying plain runs whole and escaping only where needed.
 * Reading is a SAX handler that keeps a small stack of open containers, fills one record at a time
 * and moves it into its map when it closes. The same tables build json objects for single records,
 * and a separate reader takes the input for a new project.
 */
#include "database.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "json_describe.h"

namespace inkmere {
namespace {

using json = nlohmann::json;

// One stored field of a record: its key, whether the reader requires it, and exactly one of the
// three member pointers.
template <typename R>
struct FieldSpec {
  const char* key;
  // Consulted only when a record is read as an object. The positional form needs every element,
  // because its length must equal the size of the table.
  bool required;
  std::string R::*text = nullptr;
  std::int32_t R::*i32 = nullptr;
  std::int64_t R::*i64 = nullptr;
};

// The helpers leave exactly one member pointer set. Code that walks a table tests text, then i32,
// and takes i64 for what remains, so a spec with no pointer set would dereference a null i64
// member.
template <typename R>
constexpr FieldSpec<R> text_field(const char* key, std::string R::*m, bool required) {
  return {key, required, m, nullptr, nullptr};
}
template <typename R>
constexpr FieldSpec<R> i32_field(const char* key, std::int32_t R::*m, bool required) {
  return {key, required, nullptr, m, nullptr};
}
// Timestamps have no `required` parameter: an object without one is refused for every record type.
template <typename R>
constexpr FieldSpec<R> stamp_field(const char* key, std::int64_t R::*m) {
  return {key, true, nullptr, nullptr, m};
}

// For a defaulted field, a missing key leaves the value from the member's initializer, so a
// chapter without "status" is read as "draft".
constexpr bool k_required = true;
constexpr bool k_defaulted = false;

// The fields of each record kind in their fixed order (the file's key order and the order of the
// positional form), and the names the reader's messages use.
template <typename R>
struct Record;

// The position in a table has three uses: the order in which keys are written, the element index
// of the positional form and the bit in Level::seen. Moving or inserting a field therefore changes
// which positional files are accepted, while the object form can be read in any key order.
template <>
struct Record<Project> {
  static constexpr const char* name = "struct Project";
  static constexpr std::array<FieldSpec<Project>, 6> fields{{
      text_field("id", &Project::id, k_required),
      text_field("name", &Project::name, k_required),
      text_field("type", &Project::type, k_required),
      text_field("settings", &Project::settings, k_defaulted),
      stamp_field("created_at", &Project::created_at),
      stamp_field("updated_at", &Project::updated_at),
  }};
};

template <>
struct Record<Chapter> {
  static constexpr const char* name = "struct Chapter";
  static constexpr std::array<FieldSpec<Chapter>, 9> fields{{
      text_field("id", &Chapter::id, k_required),
      text_field("project_id", &Chapter::project_id, k_required),
      i32_field("order", &Chapter::order, k_required),
      text_field("title", &Chapter::title, k_required),
      text_field("content", &Chapter::content, k_required),
      text_field("summary", &Chapter::summary, k_defaulted),
      text_field("status", &Chapter::status, k_defaulted),
      stamp_field("created_at", &Chapter::created_at),
      stamp_field("updated_at", &Chapter::updated_at),
  }};
};

template <>
struct Record<Scene> {
  static constexpr const char* name = "struct Scene";
  static constexpr std::array<FieldSpec<Scene>, 8> fields{{
      text_field("id", &Scene::id, k_required),
      text_field("chapter_id", &Scene::chapter_id, k_required),
      i32_field("order", &Scene::order, k_required),
      text_field("location", &Scene::location, k_defaulted),
      text_field("time_of_day", &Scene::time_of_day, k_defaulted),
      text_field("content", &Scene::content, k_defaulted),
      stamp_field("created_at", &Scene::created_at),
      stamp_field("updated_at", &Scene::updated_at),
  }};
};

template <>
struct Record<Shot> {
  static constexpr const char* name = "struct Shot";
  static constexpr std::array<FieldSpec<Shot>, 11> fields{{
      text_field("id", &Shot::id, k_required),
      text_field("scene_id", &Shot::scene_id, k_required),
      i32_field("order", &Shot::order, k_required),
      text_field("shot_type", &Shot::shot_type, k_defaulted),
      text_field("angle", &Shot::angle, k_defaulted),
      i32_field("duration", &Shot::duration, k_defaulted),
      text_field("description", &Shot::description, k_defaulted),
      text_field("dialogue", &Shot::dialogue, k_defaulted),
      text_field("visual_notes", &Shot::visual_notes, k_defaulted),
      stamp_field("created_at", &Shot::created_at),
      stamp_field("updated_at", &Shot::updated_at),
  }};
};

// The index here is the `kind` passed to with_kind, so the order must match its cases: 0 is
// Project and 3 is Shot. It is also the element order when the whole database is given as an
// array.
constexpr std::array<const char*, 4> k_collection_keys{"projects", "chapters", "scenes", "shots"};
constexpr const char* k_database_name = "struct Database";

// Too many and too few elements are worded differently. For four wanted, 5 found gives "invalid
// length 5, expected fewer elements in array", and 3 found gives "invalid length 3, expected
// struct Database with 4 elements".
std::string length_text(std::size_t found, std::size_t wanted, const char* name) {
  if (found > wanted)
    return "invalid length " + std::to_string(found) + ", expected fewer elements in array";
  return "invalid length " + std::to_string(found) + ", expected " + name + " with " +
         std::to_string(wanted) + " elements";
}

std::string missing_field_text(std::string_view key) {
  return "missing field `" + std::string(key) + "`";
}

std::string duplicate_field_text(std::string_view key) {
  return "duplicate field `" + std::string(key) + "`";
}

// ---------------------------------------------------------------------------------------------
// Writer

// Characters below U+0020, the quotation mark and the backslash need an escape.
constexpr std::array<bool, 256> k_needs_escape = [] {
  // Bytes from 0x80 up stay false, so multi-byte UTF-8 characters are copied unescaped. The table
  // must be indexed with an unsigned char, since a signed one would go negative for those bytes.
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}();

// True when one of the 8 bytes of `w` needs an escape: below 0x20, '"' or '\\'.
constexpr bool any_needs_escape(std::uint64_t w) {
  constexpr std::uint64_t k_ones = 0x0101010101010101ull;
  constexpr std::uint64_t k_highs = 0x8080808080808080ull;
  // Subtracting 1 from a zero byte borrows and sets its high bit, and `~x` drops bytes whose high
  // bit was set already. A borrow can also flag a byte above a real hit, so the result is good as
  // a yes or no but not as a position.
  const auto has_zero = [](std::uint64_t x) { return ((x - k_ones) & ~x & k_highs) != 0; };
  // The same trick with 0x20: 0x0A - 0x20 wraps to 0xEA and its high bit marks a hit, 'A' (0x41)
  // gives 0x21 and does not, and 0xC3 is masked out by `~w`.
  const bool below_space = ((w - k_ones * 0x20) & ~w & k_highs) != 0;
  // XOR with a word of eight copies of a character turns each matching byte into zero, which
  // reduces the search to the zero test.
  return below_space || has_zero(w ^ (k_ones * '"')) || has_zero(w ^ (k_ones * '\\'));
}

// The index of the first byte at or after `i` that needs an escape, or s.size(). Texts are
// mostly plain, so blocks of bytes are checked at once.
std::size_t next_special(std::string_view s, std::size_t i) {
#if defined(__SSE2__) || defined(_M_X64)
  // SSE2 has no unsigned "less than" for bytes. Instead, max(v, 0x1F) equals 0x1F exactly when v
  // is at most 0x1F, and bytes of 0x80 and above are correctly left out.
  const __m128i below_space = _mm_set1_epi8(0x1F);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  for (; i + 16 <= s.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    const __m128i hits =
        _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, below_space), below_space),
                     _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
    // The mask has one bit per byte with the lowest bit for the first byte, so the count of
    // trailing zeros is the offset of the first hit: mask 0b1000 means i + 3.
    if (const int mask = _mm_movemask_epi8(hits); mask != 0)
      return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
  }
#endif
  // Handles what is left after the 16-byte blocks, or the whole text where SSE2 is not available.
  // A hit only ends this loop; the byte loop below finds the exact position, so the byte order of
  // the machine does not matter.
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    // The text may start at any address, and memcpy reads the word without alignment or aliasing
    // trouble.
    std::memcpy(&w, s.data() + i, 8);
    if (any_needs_escape(w)) break;
  }
  for (; i < s.size(); ++i)
    if (k_needs_escape[static_cast<unsigned char>(s[i])]) return i;
  return s.size();
}

// Expects a byte that k_needs_escape marks; other bytes would also come out as an escape.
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

// Copies the bytes between two escapes in one append. For a"b the first hit is at 1: "a" is
// copied, the quote is escaped, run becomes 2, and the final append adds "b". Bytes of 0x80 and up
// pass unchecked, so the output is valid UTF-8 only if the text was.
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
  // to_chars ignores the locale and writes no terminating zero, so the end pointer sets the
  // length.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;  // 24 characters always hold a 64-bit integer
  out.append(buffer, end);
}

// Writes every field, defaulted ones included, so a record written here always meets the reader's
// required keys.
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

// std::map iterates in key order, so equal databases give identical text whatever the order of
// insertion. The member name is the map key; the record's own "id" field is written separately
// from it and is not compared with it.
template <typename R>
void append_collection(std::string& out, const std::map<std::string, R>& records) {
  out.push_back('{');
  bool first = true;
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
    size += 2 * id.size() + 24 * Record<R>::fields.size();
    for (const auto& field : Record<R>::fields)
      if (field.text) size += (record.*field.text).size();
  }
  return size;
}

std::size_t estimated_size(const Database& db) {
  const std::size_t size = 64 + estimated_size(db.projects) + estimated_size(db.chapters) +
                           estimated_size(db.scenes) + estimated_size(db.shots);
  // Adds an eighth, so 8000 estimated bytes reserve 9000. A text with many escapes may still
  // outgrow this, which costs a reallocation but does not affect the result.
  return size + size / 8;
}

// Unlike append_record, the key order of the table is lost here: nlohmann::json keeps object
// members sorted by name.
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

// ---------------------------------------------------------------------------------------------
// Reader: a SAX handler that fills the maps as the text is parsed, so skipped values of any depth
// cost no tree and every rule of the format is checked where the value occurs.

using AnyRecord = std::variant<Project, Chapter, Scene, Shot>;

// Calls f with a default value of the record type of collection `kind` (0..3).
template <typename F>
decltype(auto) with_kind(int kind, F&& f) {
  // The value passed to f serves to select its type, and callers read that with decltype. Every
  // branch must yield the same return type, and any kind outside 0..2 is taken as Shot.
  switch (kind) {
    case 0: return f(Project{});
    case 1: return f(Chapter{});
    case 2: return f(Scene{});
    default: return f(Shot{});
  }
}

// A scalar as the parser reports it.
struct Scalar {
  enum class Kind { null, boolean, integer, floating, string } kind;
  std::string description;  // as in reader messages: "integer `5`"
  std::int64_t integer = 0;
  bool integer_overflow = false;  // an integer text beyond the 64-bit range
  // Valid only during the callback that built this Scalar, because the buffer belongs to the
  // parser.
  std::string* text = nullptr;    // for a string: the parser's buffer, may be moved from
};

// Each callback asks next() what the coming value fills. A container that is wanted pushes a
// Level, and its end callback checks completeness, stores a finished record and pops. A scalar
// goes to set_field. However a value ends, value_done() advances the parent, which keeps array
// positions right. Returning false stops the parse, and fail() has then kept the message. m_record
// holds the one record being read, and its active type is that of the open record frame.
class DatabaseReader final : public nlohmann::json_sax<json> {
 public:
  bool null() override { return scalar({Scalar::Kind::null, "null"}); }
  bool boolean(bool value) override {
    return scalar({Scalar::Kind::boolean, value ? "boolean `true`" : "boolean `false`"});
  }
  // The parser reports negative integers here and non-negative ones through number_unsigned.
  bool number_integer(number_integer_t value) override {
    return scalar({Scalar::Kind::integer, "integer `" + std::to_string(value) + "`", value});
  }
  bool number_unsigned(number_unsigned_t value) override {
    Scalar s{Scalar::Kind::integer, "integer `" + std::to_string(value) + "`"};
    // 9223372036854775808 is one past the signed maximum. It is only flagged here, so it is an
    // error when it reaches a field but harmless inside a value that is skipped.
    if (value > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      s.integer_overflow = true;
    } else {
      s.integer = static_cast<std::int64_t>(value);
    }
    return scalar(std::move(s));
  }
  bool number_float(number_float_t, const string_t& text) override {
    // The parser falls back to a float for an integer too large for 64 bits; that is still an
    // integer for the messages.
    if (text.find_first_of(".eE") == std::string::npos) {
      Scalar s{Scalar::Kind::integer, "integer `" + text + "`"};
      s.integer_overflow = true;
      return scalar(std::move(s));
    }
    // Numbers such as 1.0 and 1e3 stay floating point and are refused for integer fields, even
    // though their value is whole.
    return scalar({Scalar::Kind::floating, "floating point `" + text + "`"});
  }
  bool string(string_t& value) override {
    // The description is made from a copy, before set_field may move the parser's buffer into the
    // record.
    Scalar s{Scalar::Kind::string, describe_json(json(value))};
    s.text = &value;
    return scalar(std::move(s));
  }
  bool binary(binary_t&) override { return fail("binary data is not JSON text"); }

  bool start_object(std::size_t) override {
    // Inside a skipped value only the depth changes; no frame is pushed and no rule of the format
    // applies.
    if (m_skip_depth > 0) return ++m_skip_depth, true;
    const Target t = next();
    switch (t.slot) {
      case Slot::root: push(Frame::db_object); return true;
      case Slot::collection: push(Frame::collection, t.index); return true;
      case Slot::record:
        push(Frame::record_object, t.index);
        // Replaces m_record with a fresh value, so defaulted fields do not carry over from the
        // record before.
        start_record(t.index);
        return true;
      case Slot::field: return fail(field_type_error("map", t.index));
      case Slot::skip: m_skip_depth = 1; return true;
    }
    return true;
  }

  bool start_array(std::size_t) override {
    if (m_skip_depth > 0) return ++m_skip_depth, true;
    const Target t = next();
    switch (t.slot) {
      case Slot::root: push(Frame::db_array); return true;
      // Only the database and its records have a positional form. A collection needs its keys, as
      // they are the ids.
      case Slot::collection: return fail(invalid_type_text("sequence", "a map"));
      case Slot::record:
        push(Frame::record_array, t.index);
        start_record(t.index);
        return true;
      case Slot::field: return fail(field_type_error("sequence", t.index));
      case Slot::skip: m_skip_depth = 1; return true;
    }
    return true;
  }

  bool key(string_t& key) override {
    if (m_skip_depth > 0) return true;
    Level& top = m_stack.back();
    switch (top.frame) {
      case Frame::db_object: {
        // Stays -1 for an unknown key, which makes next() skip the value that follows.
        top.pending = -1;
        for (std::size_t i = 0; i < k_collection_keys.size(); ++i) {
          if (key != k_collection_keys[i]) continue;
          // Only known keys are checked for repeats; an unknown one may occur any number of times.
          if (top.seen & (1u << i)) return fail(duplicate_field_text(key));
          top.seen |= 1u << i;
          top.pending = static_cast<int>(i);
        }
        return true;
      }
      // A repeated id is not refused here: store_record() overwrites, so the last record with that
      // id wins.
      case Frame::collection: top.id = std::move(key); return true;
      case Frame::record_object: {
        top.pending = -1;
        // Returns the position of the key in the table of the open record's type, or -1 if the
        // type has no such field.
        const int index = with_kind(top.kind, [&](auto r) {
          const auto& fields = Record<decltype(r)>::fields;
          for (std::size_t i = 0; i < fields.size(); ++i)
            if (key == fields[i].key) return static_cast<int>(i);
          return -1;
        });
        if (index < 0) return true;
        if (top.seen & (1u << index)) return fail(duplicate_field_text(key));
        top.seen |= 1u << index;
        top.pending = index;
        return true;
      }
      default: return true;
    }
  }

  bool end_object() override {
    if (m_skip_depth > 0) return end_skipped();
    Level& top = m_stack.back();
    if (top.frame == Frame::db_object) {
      // All four collections must be present, even if empty. The first one missing in table order
      // is named.
      for (std::size_t i = 0; i < k_collection_keys.size(); ++i)
        if (!(top.seen & (1u << i))) return fail(missing_field_text(k_collection_keys[i]));
    } else if (top.frame == Frame::record_object) {
      const std::uint32_t seen = top.seen;
      // Looks for the first required field whose bit is not set. An empty string means that the
      // record is complete, which works because no field has an empty key.
      std::string missing = with_kind(top.kind, [&](auto r) -> std::string {
        const auto& fields = Record<decltype(r)>::fields;
        for (std::size_t i = 0; i < fields.size(); ++i)
          if (fields[i].required && !(seen & (1u << i))) return fields[i].key;
        return {};
      });
      if (!missing.empty()) return fail(missing_field_text(missing));
      // Must come before pop(), since store_record() finds the collection as the frame just below
      // the top.
      store_record();
    }
    return pop();
  }

  bool end_array() override {
    if (m_skip_depth > 0) return end_skipped();
    Level& top = m_stack.back();
    if (top.frame == Frame::db_array) {
      // Surplus elements were skipped but still counted, so the message gives the true length: six
      // elements report "invalid length 6".
      if (top.count != k_collection_keys.size())
        return fail(length_text(top.count, k_collection_keys.size(), k_database_name));
    } else if (top.frame == Frame::record_array) {
      const std::size_t count = top.count;
      std::string error = with_kind(top.kind, [&](auto r) -> std::string {
        using R = decltype(r);
        // A positional record must have exactly as many elements as its table, so defaulted fields
        // cannot be left out: a Shot needs all 11.
        const std::size_t wanted = Record<R>::fields.size();
        return count == wanted ? std::string() : length_text(count, wanted, Record<R>::name);
      });
      if (!error.empty()) return fail(error);
      store_record();
    }
    return pop();
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    // Drop the library's "[json.exception.parse_error.101] " prefix.
    std::string_view what = e.what();
    if (const auto end = what.find("] "); what.starts_with('[') && end != what.npos)
      what.remove_prefix(end + 2);
    return fail(std::string(what));
  }

  // After a parse that returned true.
  Result<Database> take() {
    if (!m_error.empty()) return invalid_argument(m_error);
    return std::move(m_db);
  }
  const std::string& error() const { return m_error; }

 private:
  enum class Frame { db_object, db_array, collection, record_object, record_array };
  enum class Slot { root, collection, record, field, skip };

  struct Level {
    Frame frame = Frame::db_object;
    int kind = 0;            // the collection (0..3) of a collection or record frame
    std::size_t count = 0;   // values read so far (arrays)
    int pending = -1;        // objects: what the value after the last key fills; -1 skips it
    // The width limits a table to 32 entries; the largest, Shot, has 11.
    std::uint32_t seen = 0;  // objects: the keys read so far, one bit per table index
    std::string id;          // collection: the id of the record being read
  };

  // What the next value fills: the collection or field `index`, or nothing (skip).
  struct Target {
    Slot slot;
    int index = 0;
  };

  // Only looks and changes nothing; value_done() moves on later. With two elements of a positional
  // Project read, count is 2 and the target is field 2, "type". Past the end of an array the
  // target is skip, so the length error is raised at the closing bracket.
  Target next() const {
    if (m_stack.empty()) return {Slot::root};
    const Level& top = m_stack.back();
    switch (top.frame) {
      case Frame::db_object:
        return top.pending < 0 ? Target{Slot::skip} : Target{Slot::collection, top.pending};
      case Frame::db_array:
        return top.count < k_collection_keys.size()
                   ? Target{Slot::collection, static_cast<int>(top.count)}
                   : Target{Slot::skip};
      case Frame::collection: return {Slot::record, top.kind};
      case Frame::record_object:
        return top.pending < 0 ? Target{Slot::skip} : Target{Slot::field, top.pending};
      case Frame::record_array: {
        const std::size_t size =
            with_kind(top.kind, [](auto r) { return Record<decltype(r)>::fields.size(); });
        return top.count < size ? Target{Slot::field, static_cast<int>(top.count)}
                                : Target{Slot::skip};
      }
    }
    return {Slot::skip};
  }

  void push(Frame frame, int kind = 0) {
    Level& level = m_stack.emplace_back();
    level.frame = frame;
    level.kind = kind;
  }

  // Ends the innermost container and counts it as a value of its parent.
  bool pop() {
    // The frame goes first, so that value_done() updates the parent and not the container that
    // just ended.
    m_stack.pop_back();
    value_done();
    return true;
  }

  void value_done() {
    // The stack is empty once the outermost container has closed, and there is no parent to
    // advance.
    if (m_stack.empty()) return;
    Level& top = m_stack.back();
    ++top.count;
    top.pending = -1;
  }

  // A container inside a skipped value ends; the skipped value itself may end with it.
  bool end_skipped() {
    if (--m_skip_depth == 0) value_done();
    return true;
  }

  bool fail(std::string message) {
    // The first message wins, so a later report cannot hide the cause that stopped the parse.
    if (m_error.empty()) m_error = std::move(message);
    return false;
  }

  void start_record(int kind) {
    with_kind(kind, [&](auto r) { m_record.emplace<decltype(r)>(); });
  }

  // Moves the finished record into its collection under the id read before it.
  void store_record() {
    // The top frame is the record and the one below it the collection that holds its id. Both id
    // and record are moved out; the next key() and start_record() fill them again.
    Level& collection = m_stack[m_stack.size() - 2];
    std::visit(
        [&](auto& record) {
          using R = std::decay_t<decltype(record)>;
          map_of<R>().insert_or_assign(std::move(collection.id), std::move(record));
        },
        m_record);
  }

  template <typename R>
  std::map<std::string, R>& map_of() {
    // One branch is compiled per record type. A new type needs its own line here as well as in
    // AnyRecord and with_kind.
    if constexpr (std::is_same_v<R, Project>) return m_db.projects;
    if constexpr (std::is_same_v<R, Chapter>) return m_db.chapters;
    if constexpr (std::is_same_v<R, Scene>) return m_db.scenes;
    if constexpr (std::is_same_v<R, Shot>) return m_db.shots;
  }

  // The name a field's kind has in messages.
  std::string field_wanted(int index) const {
    // Reads the type from m_record, so it is meaningful only while a record frame is open.
    return std::visit(
        [&](const auto& record) -> std::string {
          const auto& field = Record<std::decay_t<decltype(record)>>::fields[index];
          return field.text ? "a string" : field.i32 ? "i32" : "i64";
        },
        m_record);
  }

  std::string field_type_error(std::string_view found, int index) const {
    return invalid_type_text(found, field_wanted(index));
  }

  bool scalar(Scalar s) {
    // Scalars within a skipped container are not counted; the container counts once, when
    // end_skipped() closes it.
    if (m_skip_depth > 0) return true;
    const Target t = next();
    switch (t.slot) {
      // A scalar is accepted only as a field or as something to skip. The other places need a
      // container, and null is no exception.
      case Slot::root: return fail(invalid_type_text(s.description, k_database_name));
      case Slot::collection: return fail(invalid_type_text(s.description, "a map"));
      case Slot::record:
        return fail(invalid_type_text(
            s.description, with_kind(t.index, [](auto r) { return Record<decltype(r)>::name; })));
      case Slot::field:
        if (!set_field(t.index, s)) return false;
        break;
      // Skipped scalars still reach value_done(), so they count towards the length of an array.
      case Slot::skip: break;
    }
    value_done();
    return true;
  }

  // Returns false after recording a message; on success the field of m_record is set. A wrong kind
  // of value is an "invalid type", while an integer out of range is an "invalid value".
  bool set_field(int index, Scalar& s) {
    return std::visit(
        [&](auto& record) {
          const auto& field = Record<std::decay_t<decltype(record)>>::fields[index];
          if (field.text) {
            if (s.kind != Scalar::Kind::string)
              return fail(invalid_type_text(s.description, "a string"));
            record.*field.text = std::move(*s.text);
            return true;
          }
          const char* wanted = field.i32 ? "i32" : "i64";
          if (s.kind != Scalar::Kind::integer)
            return fail(invalid_type_text(s.description, wanted));
          // Must precede any use of s.integer, which is left at 0 when the number did not fit.
          if (s.integer_overflow) return fail(invalid_value_text(s.description, wanted));
          if (field.i64) {
            record.*field.i64 = s.integer;
            return true;
          }
          // The value is checked in 64 bits before it is narrowed: 2147483648 is fine for a
          // timestamp but refused for "order".
          if (s.integer < std::numeric_limits<std::int32_t>::min() ||
              s.integer > std::numeric_limits<std::int32_t>::max())
            return fail(invalid_value_text(s.description, wanted));
          record.*field.i32 = static_cast<std::int32_t>(s.integer);
          return true;
        },
        m_record);
  }

  std::vector<Level> m_stack;  // never deeper than a record
  // Containers open inside a value that is being skipped; 0 when none is. A count instead of
  // frames, so a deeply nested unknown value costs no memory.
  std::size_t m_skip_depth = 0;
  Database m_db;
  AnyRecord m_record;
  std::string m_error;
};

}  // namespace

Result<Database> parse_database(std::string_view text) {
  // The JSON library skips a leading byte-order mark; the file format does not allow one.
  if (text.starts_with("\xEF\xBB\xBF"))
    return invalid_argument("a byte-order mark is not allowed before the JSON value");
  DatabaseReader reader;
  // Strict mode makes anything but white space after the JSON value an error.
  const bool parsed = json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json,
                                      /*strict=*/true);
  if (!parsed) {
    return invalid_argument(reader.error().empty() ? std::string("invalid JSON text")
                                                   : reader.error());
  }
  return reader.take();
}

std::string serialize_database(const Database& db) {
  std::string out;
  serialize_database_into(db, out);
  return out;
}

// clear() keeps the capacity, so a string reused between calls needs no new allocation while it is
// large enough. All four keys are written even for an empty database, because parse_database()
// insists on them.
void serialize_database_into(const Database& db, std::string& out) {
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

// Accepts an object or a positional array. Only the name is mandatory; type and settings keep
// their initial values when absent. Unknown object keys are ignored.
Result<CreateProjectInput> read_create_project_input(const nlohmann::json& value) {
  constexpr const char* k_name = "struct CreateProjectInput";
  CreateProjectInput input;
  // The order is that of the positional form and must match `keys` below.
  std::string* const targets[] = {&input.name, &input.type, &input.settings};
  const auto take = [](const json& element, std::string* target) -> Status {
    if (!element.is_string())
      return invalid_argument(invalid_type_text(describe_json(element), "a string"));
    *target = element.get<std::string>();
    return Ok{};
  };

  if (value.is_object()) {
    const char* const keys[] = {"name", "type", "settings"};
    for (int i = 0; i < 3; ++i) {
      if (const auto it = value.find(keys[i]); it != value.end())
        RETURN_IF_ERROR(take(*it, targets[i]));
    }
    // Checked after the types, so a "type" that is not a string is reported before a missing name.
    if (!value.contains("name")) return invalid_argument(missing_field_text("name"));
    return input;
  }
  if (value.is_array()) {
    if (value.empty()) return invalid_argument(length_text(0, 3, k_name));
    // One to three elements will do: ["A"] sets just the name. Wrong types among the first three
    // are reported before a surplus length.
    for (std::size_t i = 0; i < value.size() && i < 3; ++i)
      RETURN_IF_ERROR(take(value[i], targets[i]));
    if (value.size() > 3) return invalid_argument(length_text(value.size(), 3, k_name));
    return input;
  }
  return invalid_argument(invalid_type_text(describe_json(value), k_name));
}

// These overloads are the way in for other code, since the to_json template is local to this
// translation unit.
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
