// The reader of the database: the strict parse of a whole "data.json" text, and the reader of
// the `create_project` input record.
#include <cstddef>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

#include "core/base/json_text.h"
#include "core/store/database.h"
#include "core/store/database_schema.h"

namespace inkmere {
namespace {

using json = nlohmann::json;
using schema::k_collection_keys;
using schema::k_database_name;
using schema::Record;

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

// A SAX handler that fills the maps as the text is parsed, so skipped values of any depth cost no
// tree and every rule of the format is checked where the value occurs.

using AnyRecord = std::variant<Project, Chapter, Scene, Shot>;

// Calls f with a default value of the record type of collection `kind` (0..3).
template <typename F>
decltype(auto) with_kind(int kind, F&& f) {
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
  std::string* text = nullptr;    // for a string: the parser's buffer, may be moved from
};

class DatabaseReader final : public nlohmann::json_sax<json> {
 public:
  bool null() override { return scalar({Scalar::Kind::null, "null"}); }
  bool boolean(bool value) override {
    return scalar({Scalar::Kind::boolean, value ? "boolean `true`" : "boolean `false`"});
  }
  bool number_integer(number_integer_t value) override {
    return scalar({Scalar::Kind::integer, "integer `" + std::to_string(value) + "`", value});
  }
  bool number_unsigned(number_unsigned_t value) override {
    Scalar s{Scalar::Kind::integer, "integer `" + std::to_string(value) + "`"};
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
    return scalar({Scalar::Kind::floating, "floating point `" + text + "`"});
  }
  bool string(string_t& value) override {
    Scalar s{Scalar::Kind::string, describe_json(json(value))};
    s.text = &value;
    return scalar(std::move(s));
  }
  bool binary(binary_t&) override { return fail("binary data is not JSON text"); }

  bool start_object(std::size_t) override {
    if (m_skip_depth > 0) return ++m_skip_depth, true;
    const Target t = next();
    switch (t.slot) {
      case Slot::root: push(Frame::db_object); return true;
      case Slot::collection: push(Frame::collection, t.index); return true;
      case Slot::record:
        push(Frame::record_object, t.index);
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
        top.pending = -1;
        for (std::size_t i = 0; i < k_collection_keys.size(); ++i) {
          if (key != k_collection_keys[i]) continue;
          if (top.seen & (1u << i)) return fail(duplicate_field_text(key));
          top.seen |= 1u << i;
          top.pending = static_cast<int>(i);
        }
        return true;
      }
      case Frame::collection: top.id = std::move(key); return true;
      case Frame::record_object: {
        top.pending = -1;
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
      for (std::size_t i = 0; i < k_collection_keys.size(); ++i)
        if (!(top.seen & (1u << i))) return fail(missing_field_text(k_collection_keys[i]));
    } else if (top.frame == Frame::record_object) {
      const std::uint32_t seen = top.seen;
      std::string missing = with_kind(top.kind, [&](auto r) -> std::string {
        const auto& fields = Record<decltype(r)>::fields;
        for (std::size_t i = 0; i < fields.size(); ++i)
          if (fields[i].required && !(seen & (1u << i))) return fields[i].key;
        return {};
      });
      if (!missing.empty()) return fail(missing_field_text(missing));
      store_record();
    }
    return pop();
  }

  bool end_array() override {
    if (m_skip_depth > 0) return end_skipped();
    Level& top = m_stack.back();
    if (top.frame == Frame::db_array) {
      if (top.count != k_collection_keys.size())
        return fail(length_text(top.count, k_collection_keys.size(), k_database_name));
    } else if (top.frame == Frame::record_array) {
      const std::size_t count = top.count;
      std::string error = with_kind(top.kind, [&](auto r) -> std::string {
        using R = decltype(r);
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
    std::uint32_t seen = 0;  // objects: the keys read so far, one bit per table index
    std::string id;          // collection: the id of the record being read
  };

  // What the next value fills: the collection or field `index`, or nothing (skip).
  struct Target {
    Slot slot;
    int index = 0;
  };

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
    m_stack.pop_back();
    value_done();
    return true;
  }

  void value_done() {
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
    if (m_error.empty()) m_error = std::move(message);
    return false;
  }

  void start_record(int kind) {
    with_kind(kind, [&](auto r) { m_record.emplace<decltype(r)>(); });
  }

  // Moves the finished record into its collection under the id read before it.
  void store_record() {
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
    if constexpr (std::is_same_v<R, Project>) return m_db.projects;
    if constexpr (std::is_same_v<R, Chapter>) return m_db.chapters;
    if constexpr (std::is_same_v<R, Scene>) return m_db.scenes;
    if constexpr (std::is_same_v<R, Shot>) return m_db.shots;
  }

  // The name a field's kind has in messages.
  std::string field_wanted(int index) const {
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
    if (m_skip_depth > 0) return true;
    const Target t = next();
    switch (t.slot) {
      case Slot::root: return fail(invalid_type_text(s.description, k_database_name));
      case Slot::collection: return fail(invalid_type_text(s.description, "a map"));
      case Slot::record:
        return fail(invalid_type_text(
            s.description, with_kind(t.index, [](auto r) { return Record<decltype(r)>::name; })));
      case Slot::field:
        if (!set_field(t.index, s)) return false;
        break;
      case Slot::skip: break;
    }
    value_done();
    return true;
  }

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
          if (s.integer_overflow) return fail(invalid_value_text(s.description, wanted));
          if (field.i64) {
            record.*field.i64 = s.integer;
            return true;
          }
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
  const bool parsed = json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json,
                                      /*strict=*/true);
  if (!parsed) {
    return invalid_argument(reader.error().empty() ? std::string("invalid JSON text")
                                                   : reader.error());
  }
  return reader.take();
}

Result<CreateProjectInput> read_create_project_input(const nlohmann::json& value) {
  constexpr const char* k_name = "struct CreateProjectInput";
  CreateProjectInput input;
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
    if (!value.contains("name")) return invalid_argument(missing_field_text("name"));
    return input;
  }
  if (value.is_array()) {
    if (value.empty()) return invalid_argument(length_text(0, 3, k_name));
    for (std::size_t i = 0; i < value.size() && i < 3; ++i)
      RETURN_IF_ERROR(take(value[i], targets[i]));
    if (value.size() > 3) return invalid_argument(length_text(value.size(), 3, k_name));
    return input;
  }
  return invalid_argument(invalid_type_text(describe_json(value), k_name));
}

}  // namespace inkmere
