/*
 * Checks how read_chat_request turns parsed JSON into a request, and the exact text with which it
 * refuses bad input. A request may come as an object with named members or as an array with the
 * same fields in a fixed order, and both forms are tried. Many object cases start from the
 * complete text k_full and let with_member change a single member, so the cause of a refusal is
 * known. The last test uses refusals to see how strings and floating point numbers are written in
 * messages.
 */
#include "core/relay/chat_request.h"

#include <gtest/gtest.h>

namespace inkmere {
namespace {

// 4294967295 is the largest value that fits 32 unsigned bits, so the next integer must be refused.
// The temperature is the integer 1, which must be accepted for a floating point field.
constexpr const char* k_full = R"({"url":"https://api.example.test/v1/chat/completions",
  "apiKey":"sk-1","model":"m","systemPrompt":"","userPrompt":"写","temperature":1,
  "maxTokens":4294967295,"extraBody":{"top_p":0.5}})";

// k_full with one member replaced (or removed when `value` is empty).
std::string with_member(const std::string& key, const std::string& value) {
  auto object = nlohmann::json::parse(k_full);
  if (value.empty()) {
    object.erase(key);
  } else {
    // The value is parsed as JSON text, so a string needs quotes of its own inside the argument,
    // while a bare 5 becomes a number.
    object[key] = nlohmann::json::parse(value);
  }
  return object.dump();
}

TEST(ChatRequestTest, ReadsBothForms) {
  const auto object = read_chat_request(nlohmann::json::parse(k_full));
  ASSERT_TRUE(object.ok()) << object.error().message();
  EXPECT_EQ(object->url, "https://api.example.test/v1/chat/completions");
  EXPECT_EQ(object->api_key, "sk-1");
  EXPECT_EQ(object->model, "m");
  EXPECT_EQ(object->system_prompt, "");
  EXPECT_EQ(object->user_prompt, "写");
  EXPECT_EQ(object->temperature, 1.0);
  EXPECT_EQ(object->max_tokens, 4294967295u);
  EXPECT_EQ(object->extra_body, nlohmann::json::parse(R"({"top_p":0.5})"));

  // The array's order is url, apiKey, model, systemPrompt, userPrompt, temperature, maxTokens,
  // extraBody. An empty key and zero tokens are accepted, and extraBody need not be an object.
  const auto array = read_chat_request(nlohmann::json::parse(R"(["u","","m","s","p",0.25,0,[1]])"));
  ASSERT_TRUE(array.ok()) << array.error().message();
  EXPECT_EQ(array->url, "u");
  EXPECT_EQ(array->api_key, "");
  EXPECT_EQ(array->user_prompt, "p");
  EXPECT_EQ(array->temperature, 0.25);
  EXPECT_EQ(array->max_tokens, 0u);
  EXPECT_EQ(array->extra_body, nlohmann::json::parse("[1]"));

  // extraBody may be absent, null or left off the end of the array, with the same result. The
  // replace call inserts an unknown member right after the opening brace, and that member is
  // ignored.
  const struct {
    const char* name;
    std::string text;
  } null_extra[] = {
      {"object without extraBody", with_member("extraBody", "")},
      {"object with extraBody null and an unknown key",
       with_member("extraBody", "null").replace(1, 0, R"("stream":false,)")},
      {"array of seven", R"(["u","k","m","s","p",1.5,7])"},
  };
  for (const auto& c : null_extra) {
    SCOPED_TRACE(c.name);
    const auto request = read_chat_request(nlohmann::json::parse(c.text));
    ASSERT_TRUE(request.ok()) << request.error().message();
    EXPECT_TRUE(request->extra_body.is_null());
  }
}

TEST(ChatRequestTest, RefusesWithTheReaderText) {
  // For maxTokens the kind of number decides the wording: 2048.0 is refused by type although it is
  // whole, while the integers -1 and 4294967296 are refused by value. Arrays need seven or eight
  // elements, so five or six are too few and nine too many.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {R"("request")", R"(invalid type: string "request", expected struct ChatRequest)"},
      {"null", "invalid type: null, expected struct ChatRequest"},
      {"12", "invalid type: integer `12`, expected struct ChatRequest"},
      {"true", "invalid type: boolean `true`, expected struct ChatRequest"},
      // Missing keys are named in the order of the fields.
      {with_member("url", ""), "missing field `url`"},
      {R"({"maxTokens":1,"apiKey":"k"})", "missing field `url`"},
      {with_member("model", ""), "missing field `model`"},
      {with_member("maxTokens", ""), "missing field `maxTokens`"},
      // A wrong type is found before a missing key.
      {R"({"temperature":"hot"})", R"(invalid type: string "hot", expected f64)"},
      {with_member("url", "5"), "invalid type: integer `5`, expected a string"},
      {with_member("userPrompt", "null"), "invalid type: null, expected a string"},
      {with_member("systemPrompt", "[\"a\"]"), "invalid type: sequence, expected a string"},
      {with_member("model", "{}"), "invalid type: map, expected a string"},
      {with_member("temperature", "\"0.7\""), R"(invalid type: string "0.7", expected f64)"},
      {with_member("maxTokens", "2048.0"), "invalid type: floating point `2048.0`, expected u32"},
      {with_member("maxTokens", "1e3"), "invalid type: floating point `1000.0`, expected u32"},
      {with_member("maxTokens", "0.5"), "invalid type: floating point `0.5`, expected u32"},
      {with_member("maxTokens", "1e300"), "invalid type: floating point `1e300`, expected u32"},
      {with_member("maxTokens", "\"8\""), R"(invalid type: string "8", expected u32)"},
      {with_member("maxTokens", "-1"), "invalid value: integer `-1`, expected u32"},
      {with_member("maxTokens", "4294967296"), "invalid value: integer `4294967296`, expected u32"},
      // The key's value is never shown, even when it has the wrong type.
      {with_member("apiKey", "123456789"), "invalid type: integer, expected a string"},
      {with_member("apiKey", "[\"sk-x\"]"), "invalid type: sequence, expected a string"},
      {R"(["u","k","m","s","p"])", "invalid length 5, expected struct ChatRequest with 8 elements"},
      {R"(["u","k","m","s","p",1])",
       "invalid length 6, expected struct ChatRequest with 8 elements"},
      {"[]", "invalid length 0, expected struct ChatRequest with 8 elements"},
      {R"(["u","k","m","s","p",1,2,null,9])", "invalid length 9, expected fewer elements in array"},
      // Element types are checked before the length.
      {R"(["u","k","m","s",1])", "invalid type: integer `1`, expected a string"},
      {R"(["u","k","m","s","p","1",2])", R"(invalid type: string "1", expected f64)"},
      {R"(["u","k","m","s\n\"","p",1,-5])", "invalid value: integer `-5`, expected u32"},
      {R"([1,"k","m","s\n","p",1,2])", "invalid type: integer `1`, expected a string"},
      {R"(["u","k","m","s","p",{"t":1},2])", "invalid type: map, expected f64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto request = read_chat_request(nlohmann::json::parse(c.text));
    ASSERT_FALSE(request.ok());
    EXPECT_EQ(request.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(request.error().message(), c.error);
  }
}

// Floats are written in plain digits, with .0 for whole numbers, up to a limit at each end: 1e15
// is written out but 1e16 keeps its exponent, and 0.00001 stays plain while 0.000001 becomes 1e-6.
// In strings, quotes, backslashes and control characters are escaped, but Chinese text is not.
TEST(ChatRequestTest, DescribesStringsAndFloatsLikeTheJsonReader) {
  const struct {
    std::string value;
    std::string description;
  } cases[] = {
      {R"("a\"b\\c\nd\te\u001b")", R"(string "a\"b\\c\nd\te\u{1b}")"},
      {R"("中文")", R"(string "中文")"},
      {"0.0", "floating point `0.0`"},
      {"-2.5", "floating point `-2.5`"},
      {"1.25e23", "floating point `1.25e23`"},
      {"1e16", "floating point `1e16`"},
      {"1e15", "floating point `1000000000000000.0`"},
      {"0.00001", "floating point `0.00001`"},
      {"0.000001", "floating point `1e-6`"},
      {"1.5e-7", "floating point `1.5e-7`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The value goes in as the seventh element, maxTokens, where strings and floating point
    // numbers are both refused by type, so its description comes back in the message.
    const auto as_tokens =
        read_chat_request(nlohmann::json::parse(R"(["u","k","m","s","p",1,)" + c.value + "]"));
    ASSERT_FALSE(as_tokens.ok());
    EXPECT_EQ(as_tokens.error().message(), "invalid type: " + c.description + ", expected u32");
  }
}

}  // namespace
}  // namespace inkmere
