/*
 * Pins down the JSON form of the store's database: the bytes the writer gives, the forms the
 * reader takes, and the wording of most refusals. One hand-built database and a golden file serve
 * the writer, read-back and record tests. The reader tests paste small record texts into a
 * whole-database frame and run tables of them through the parser. The last two tests cover the
 * project-creation input and the JSON of single records, which work on JSON values instead of file
 * text.
 */
#include "core/store/database.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace inkmere {
namespace {

using nlohmann::json;

// Built from the source folder, so the tests find the fixture whatever directory they run in.
const std::filesystem::path k_golden =
    std::filesystem::path(SIVELO_SOURCE_DIR) / "tests/fixtures/store/database.golden.json";

// A file with the four collections given as JSON texts.
std::string file_with(const std::string& projects, const std::string& chapters = "{}",
                      const std::string& scenes = "{}", const std::string& shots = "{}") {
  // The arguments are pasted in unchecked, so a caller can pass a malformed or wrongly typed
  // collection on purpose. With "{}" for projects alone the result is
  // {"projects":{},"chapters":{},"scenes":{},"shots":{}}, a valid empty database.
  return R"({"projects":)" + projects + R"(,"chapters":)" + chapters + R"(,"scenes":)" + scenes +
         R"(,"shots":)" + shots + "}";
}

// Leaves out "settings". FillsDefaultsAndLetsALaterDuplicateIdWin needs the optional fields to
// stay absent from the chapter, scene and shot texts below in the same way.
const std::string k_project =
    R"({"id":"p","name":"n","type":"novel","created_at":1,"updated_at":2})";
// "summary" and "status" are absent, so a reader must supply "" and "draft".
const std::string k_chapter =
    R"({"id":"c","project_id":"p","order":1,"title":"t","content":"x","created_at":1,"updated_at":2})";
const std::string k_scene =
    R"({"id":"s","chapter_id":"c","order":1,"created_at":1,"updated_at":2})";
// Holds just the fields that a shot in object form is given throughout these tests; "duration" and
// the descriptive texts are left to their defaults.
const std::string k_shot = R"({"id":"h","scene_id":"s","order":1,"created_at":1,"updated_at":2})";

// k_shot with `field` set to the JSON text `value`.
std::string shot_with(const std::string& field, const std::string& value) {
  // The field must not be one already listed here, or the reader would stop at a duplicate field
  // before it looks at the value. For "duration" and "-7" the text ends in
  // "updated_at":2,"duration":-7}.
  return R"({"id":"h","scene_id":"s","order":1,"created_at":1,"updated_at":2,")" + field +
         "\":" + value + "}";
}

// Must match the golden fixture value for value, so a change here needs the same change there. It
// gathers extremes: control characters, the ends of the 32-bit and 64-bit ranges, an empty scenes
// map, a record whose id differs from its key, and parents that don't exist.
Database golden_database() {
  Database db;
  // A hex escape in C++ takes in as many hex digits as follow it; the slash after \x01 ends that
  // escape.
  db.projects["p1"] = {"p1", "长夜\"行\"", "novel", "a\\b\n\t\x01/\x7f\x1f", 1700000000000, -5};
  db.chapters["c1"] = {"c1", "p1", -2, "第一章", "\b\f\r", "", "draft", 0, INT64_MAX};
  db.chapters["c2"] = {"other-id", "missing",      INT32_MAX, "", "x",
                       "要点",     "ai_generated", INT64_MIN, 1};
  // The notes are one NUL byte. They need the counted constructor, because a "\0" literal
  // converted to a string would stop at the NUL and give an empty text.
  db.shots["s1"] = {"s1", "sc", 1, "特写", "俯拍", INT32_MIN, "", "“你好”", std::string(1, '\0'),
                    2,    3};
  return db;
}

TEST(DatabaseWriter, WritesTheExactCompactBytes) {
  const auto golden = testing::read_text(k_golden);
  ASSERT_TRUE(golden.has_value());
  // Compares bytes, not parsed values, so key order, spacing and the choice of escapes all count.
  EXPECT_EQ(serialize_database(golden_database()), *golden);
  // Empty collections are still written, since the reader refuses a database that lacks one of
  // them.
  EXPECT_EQ(serialize_database(Database{}),
            R"({"projects":{},"chapters":{},"scenes":{},"shots":{}})");
}

TEST(DatabaseWriter, EscapesASpecialCharacterAtAnyPlaceInAText) {
  for (const char* special : {"\"", "\\", "\n", "\x01", "\x1f", "\x7f", "/", "雪"}) {
    // Moves the special text through 18 starting offsets, with a second copy as the very last
    // thing in the string. For at = 3 and a newline the name is "aaa", newline, nine times "b",
    // newline.
    for (std::size_t at = 0; at < 18; ++at) {
      SCOPED_TRACE(std::string(special) + " at " + std::to_string(at));
      const std::string text = std::string(at, 'a') + special + std::string(9, 'b') + special;
      Database db;
      db.projects["p"] = {"p", text, "novel", "", 1, 2};
      const std::string written = serialize_database(db);
      // The cast matters where char is signed: the UTF-8 bytes of "雪" lie above 0x7f and would
      // compare as negative. The loop shows that no raw control character below 0x20 reaches the
      // output.
      for (char c : written) ASSERT_GE(static_cast<unsigned char>(c), 0x20);
      auto parsed = parse_database(written);
      ASSERT_TRUE(parsed.ok()) << parsed.error().message();
      EXPECT_EQ(parsed->projects.at("p").name, text);
    }
  }
}

TEST(DatabaseReader, ReadsBackWhatTheWriterWrote) {
  const auto golden = testing::read_text(k_golden);
  ASSERT_TRUE(golden.has_value());
  auto parsed = parse_database(*golden);
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  // Writing the parsed database again compares all its fields at once, without an equality
  // operator on the records.
  EXPECT_EQ(serialize_database(*parsed), *golden);
  // The map key and the record's id are kept apart as they were read.
  EXPECT_EQ(parsed->chapters.at("c2").id, "other-id");
  EXPECT_EQ(parsed->projects.at("p1").settings, "a\\b\n\t\x01/\x7f\x1f");
  EXPECT_EQ(parsed->shots.at("s1").visual_notes, std::string(1, '\0'));
}

TEST(DatabaseReader, AcceptsEveryAllowedForm) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Records and the database itself may be objects or arrays; an array gives the fields by
  // position, 4 for a database and 11 for a shot. Repeated keys are tolerated inside an unknown
  // value, as with "b" and "a" under "extra". The 100000 nested brackets guard against a reader
  // that uses stack for each level it skips.
  const Case cases[] = {
      {"white space around the value",
       " \t\r\n" + file_with("{\"p\":" + k_project + "}") + "\n\t "},
      {"collections in another order, unknown keys with deep values skipped",
       R"({"shots":{},"extra":{"a":[1,{"b":null,"b":2}],"a":true},"scenes":{},)"
       R"("chapters":{},"projects":{"p":)" +
           k_project + "}}"},
      {"positional database", "[{\"p\":" + k_project + "},{},{},{}]"},
      {"a deeply nested unknown value",
       R"({"deep":)" + std::string(100000, '[') + std::string(100000, ']') +
           R"(,"projects":{},"chapters":{},"scenes":{},"shots":{}})"},
      {"positional shot",
       R"({"projects":{},"chapters":{},"scenes":{},"shots":{"h":["h","s",1,"特写","平视",5,"d","",)"
       R"("v",1,2]}})"},
      {"record keys in any order with an unknown key",
       file_with(
           R"({"p":{"updated_at":2,"x":[{}],"created_at":1,"type":"t","name":"n","id":"p"}})")},
      {"negative order",
       file_with("{}", R"({"c":{"id":"c","project_id":"p","order":-5,"title":"t","content":"x",)"
                       R"("created_at":1,"updated_at":2}})")},
      {"negative duration",
       file_with("{}", "{}", "{}", R"({"h":)" + shot_with("duration", "-7") + "}")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_database(c.text);
    // The message after << is evaluated only when the check fails, so error() isn't called on a
    // good result.
    EXPECT_TRUE(parsed.ok()) << parsed.error().message();
  }
}

TEST(DatabaseReader, FillsDefaultsAndLetsALaterDuplicateIdWin) {
  // The same map key "p" comes twice. Between records the later one replaces the earlier, while a
  // repeated field within a record or a repeated collection is refused.
  const std::string text = file_with(
      R"({"p":{"id":"p","name":"first","type":"novel","created_at":1,"updated_at":2},)"
      R"("p":{"id":"p","name":"second","type":"novel","created_at":1,"updated_at":2}})",
      R"({"c":)" + k_chapter + "}", R"({"s":)" + k_scene + "}", R"({"h":)" + k_shot + "}");
  auto parsed = parse_database(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  EXPECT_EQ(parsed->projects.size(), 1u);
  EXPECT_EQ(parsed->projects.at("p").name, "second");
  EXPECT_EQ(parsed->projects.at("p").settings, "");
  EXPECT_EQ(parsed->chapters.at("c").status, "draft");
  EXPECT_EQ(parsed->chapters.at("c").summary, "");
  EXPECT_EQ(parsed->scenes.at("s").location, "");
  EXPECT_EQ(parsed->scenes.at("s").time_of_day, "");
  EXPECT_EQ(parsed->shots.at("h").duration, 0);
  // Defaults are written out by the next save; unknown keys are not.
  EXPECT_NE(serialize_database(*parsed).find(R"("status":"draft")"), std::string::npos);
}

TEST(DatabaseReader, RefusesEveryFaultWithItsMessage) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // empty: any message
  };
  // Valid by itself, so in the cases that add to it the added text is what causes the refusal.
  const std::string good = file_with("{}");
  // Numbers are judged by spelling as well as size: 2.0 and 1e1 are refused as floating point
  // though their values are whole, and the message quotes them as written. The integers 2147483648
  // and 9223372036854775808 are one above the largest 32-bit and 64-bit values, so they give
  // "invalid value" and not "invalid type". An array that is too short is told the count needed,
  // one that is too long just that fewer were expected.
  const Case cases[] = {
      {"empty text", "", ""},
      {"white space only", " \n", ""},
      {"byte-order mark", "\xEF\xBB\xBF" + good, ""},
      {"a second value", good + good, ""},
      {"stray text after the value", good + " x", ""},
      {"invalid JSON", R"({"projects":{},)", ""},
      {"not UTF-8 inside a text",
       file_with(R"({"p":{"id":"p","name":"\xff","type":"t","created_at":1,"updated_at":2}})"), ""},
      {"a number at the top", "5", "invalid type: integer `5`, expected struct Database"},
      {"empty object", "{}", "missing field `projects`"},
      {"no shots", R"({"projects":{},"chapters":{},"scenes":{}})", "missing field `shots`"},
      {"a collection twice",
       R"({"projects":{},"projects":{},"chapters":{},"scenes":{},"shots":{}})",
       "duplicate field `projects`"},
      {"three collections", "[{},{},{}]",
       "invalid length 3, expected struct Database with 4 elements"},
      {"five collections", "[{},{},{},{},{}]",
       "invalid length 5, expected fewer elements in array"},
      {"a collection as an array", R"({"projects":[],"chapters":{},"scenes":{},"shots":{}})",
       "invalid type: sequence, expected a map"},
      {"a record as a number", file_with(R"({"p":5})"),
       "invalid type: integer `5`, expected struct Project"},
      {"chapter without content",
       file_with("{}", R"({"c":{"id":"c","project_id":"p","order":1,"title":"t","created_at":1,)"
                       R"("updated_at":2}})"),
       "missing field `content`"},
      {"key in another letter case",
       file_with(R"({"p":{"id":"p","Name":"n","type":"t","created_at":1,"updated_at":2}})"),
       "missing field `name`"},
      {"a field twice",
       file_with(
           R"({"p":{"id":"p","name":"n","name":"m","type":"t","created_at":1,"updated_at":2}})"),
       "duplicate field `name`"},
      {"null settings",
       file_with(
           R"({"p":{"id":"p","name":"n","type":"t","settings":null,"created_at":1,"updated_at":2}})"),
       "invalid type: null, expected a string"},
      {"order beyond 32 bits",
       file_with("{}", "{}", "{}",
                 R"({"h":{"id":"h","scene_id":"s","order":2147483648,)"
                 R"("created_at":1,"updated_at":2}})"),
       "invalid value: integer `2147483648`, expected i32"},
      {"duration with a fraction",
       file_with("{}", "{}", "{}", R"({"h":)" + shot_with("duration", "2.0") + "}"),
       "invalid type: floating point `2.0`, expected i32"},
      {"duration with an exponent",
       file_with("{}", "{}", "{}", R"({"h":)" + shot_with("duration", "1e1") + "}"),
       "invalid type: floating point `1e1`, expected i32"},
      {"time stamp as a float",
       file_with(R"({"p":{"id":"p","name":"n","type":"t","created_at":1.7e12,"updated_at":2}})"),
       "invalid type: floating point `1.7e12`, expected i64"},
      {"time stamp beyond 64 bits",
       file_with(
           R"({"p":{"id":"p","name":"n","type":"t","created_at":9223372036854775808,"updated_at":2}})"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"a text as a number",
       file_with("{}", "{}", "{}", R"({"h":)" + shot_with("angle", "3") + "}"),
       "invalid type: integer `3`, expected a string"},
      {"positional shot of ten",
       file_with("{}", "{}", "{}", R"({"h":["h","s",1,"","",5,"","","",1]})"),
       "invalid length 10, expected struct Shot with 11 elements"},
      {"positional project of seven", file_with(R"({"p":["p","n","t","",1,2,3]})"),
       "invalid length 7, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_database(c.text);
    // Must end the test on failure, because error() is read right after it.
    ASSERT_FALSE(parsed.ok());
    // Where the wording isn't pinned, the refusal must still carry some text.
    if (c.message.empty()) {
      EXPECT_FALSE(parsed.error().message().empty());
    } else {
      EXPECT_EQ(parsed.error().message(), c.message);
    }
  }
}

TEST(CreateProjectInput, ReadsObjectAndArrayFormsAndNamesTheFault) {
  struct Case {
    const char* input;
    // Null in the cases that expect an error, where the expected fields are never read.
    const char* name;  // expected fields, or the error text in `error`
    const char* type;
    const char* settings;
    const char* error;
  };
  // A name is required; type falls back to "novel" and settings to "". In array form the places
  // are name, type, settings, so ["a","b"] gives type "b" and empty settings.
  const Case cases[] = {
      {R"({"name":"长夜"})", "长夜", "novel", "", nullptr},
      {R"({"name":"a","type":"script","settings":"{}","extra":1})", "a", "script", "{}", nullptr},
      {R"(["a"])", "a", "novel", "", nullptr},
      {R"(["a","b"])", "a", "b", "", nullptr},
      {R"(["a","b","c"])", "a", "b", "c", nullptr},
      {R"({"type":"novel"})", nullptr, nullptr, nullptr, "missing field `name`"},
      {R"({"name":5})", nullptr, nullptr, nullptr, "invalid type: integer `5`, expected a string"},
      {R"({"name":"a","settings":null})", nullptr, nullptr, nullptr,
       "invalid type: null, expected a string"},
      {R"(["a",true])", nullptr, nullptr, nullptr,
       "invalid type: boolean `true`, expected a string"},
      {R"([])", nullptr, nullptr, nullptr,
       "invalid length 0, expected struct CreateProjectInput with 3 elements"},
      {R"(["a","b","c","d"])", nullptr, nullptr, nullptr,
       "invalid length 4, expected fewer elements in array"},
      {R"("a")", nullptr, nullptr, nullptr,
       "invalid type: string \"a\", expected struct CreateProjectInput"},
      {R"(1.5)", nullptr, nullptr, nullptr,
       "invalid type: floating point `1.5`, expected struct CreateProjectInput"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // json::parse throws on malformed text, so the inputs here are valid JSON and only their shape
    // or types can be at fault.
    auto input = read_create_project_input(json::parse(c.input));
    if (c.error) {
      ASSERT_FALSE(input.ok());
      EXPECT_EQ(input.error().message(), c.error);
      // Skips the field checks, which would otherwise compare strings with null pointers.
      continue;
    }
    ASSERT_TRUE(input.ok()) << input.error().message();
    EXPECT_EQ(input->name, c.name);
    EXPECT_EQ(input->type, c.type);
    EXPECT_EQ(input->settings, c.settings);
  }
}

TEST(RecordJson, CarriesEveryFieldUnderItsStoredKey) {
  const Database db = golden_database();
  EXPECT_EQ(record_json(db.shots.at("s1")),
            json::parse(R"({"id":"s1","scene_id":"sc","order":1,"shot_type":"特写","angle":"俯拍",)"
                        R"("duration":-2147483648,"description":"","dialogue":"“你好”",)"
                        R"("visual_notes":"\u0000","created_at":2,"updated_at":3})"));
  EXPECT_EQ(record_json(db.chapters.at("c2"))["created_at"], INT64_MIN);
}

}  // namespace
}  // namespace inkmere
