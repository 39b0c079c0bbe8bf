/*
 * Exercises the UTF-8 text helpers on literal byte strings: lossy decoding, white space trimming,
 * and counting or cutting by character. Each test stands alone and shares only the replacement
 * character constant.
 */
#include "text_decoding.h"

#include <gtest/gtest.h>

namespace inkmere {
namespace {

constexpr const char* k_fffd = "\xEF\xBF\xBD";

// A cut-off but valid prefix gives one U+FFFD: F0 9F 98 before "!" becomes one. ED A0 80 gives
// three, because A0 cannot follow ED and so each byte fails separately.
TEST(TextDecodingTest, ReplacesEachMaximalIllFormedSequenceOnce) {
  const struct {
    const char* name;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"valid text is unchanged", "a中😀", "a中😀"},
      {"a character cut short at the end", "a\xE4\xB8", std::string("a") + k_fffd},
      {"a four-byte character cut short", "\xF0\x9F\x98!", std::string(k_fffd) + "!"},
      {"a stray continuation byte", "a\x80z", std::string("a") + k_fffd + "z"},
      {"an overlong form, byte by byte", "\xC0\xAF", std::string(k_fffd) + k_fffd},
      {"an encoded surrogate, byte by byte", "\xED\xA0\x80", std::string(k_fffd) + k_fffd + k_fffd},
      {"a lead byte followed by ASCII keeps the ASCII", "\xE4z", std::string(k_fffd) + "z"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", std::string(k_fffd) + k_fffd + k_fffd + k_fffd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text);
  }
}

TEST(TextDecodingTest, TrimsUnicodeWhiteSpaceOnly) {
  // The outer spaces include multi-byte ones, so trimming has to compare whole characters, not
  // bytes.
  EXPECT_EQ(trim_white_space("\xE3\x80\x80\xC2\xA0 \t\r\n data \xC2\x85\xE2\x80\xA8"), "data");
  EXPECT_EQ(trim_white_space(" \xE2\x80\x8B x"), "\xE2\x80\x8B x");  // U+200B is not space
  EXPECT_EQ(trim_white_space(" \r\n"), "");
  EXPECT_EQ(trim_white_space("中 文"), "中 文");
}

TEST(TextDecodingTest, CountsAndCutsByCharacter) {
  // The text has 1 + 3 + 4 = 8 bytes but three characters.
  EXPECT_EQ(count_chars("a中😀"), 3u);
  EXPECT_EQ(first_chars("a中😀b", 3), "a中😀");
  EXPECT_EQ(first_chars("a中", 5), "a中");
  EXPECT_EQ(first_chars("中", 0), "");
}

}  // namespace
}  // namespace inkmere
