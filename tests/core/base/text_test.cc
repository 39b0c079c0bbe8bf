/*
 * Fixes how text is decoded, trimmed, counted and cut. Bad UTF-8 does not fail: decoding puts
 * U+FFFD in its place, while trimming leaves such bytes as they are. Both test suites cover
 * decode_utf8_lossy() and trim_white_space(), so a change to either function has to satisfy both.
 */
#include "core/base/text.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace inkmere {
namespace {

constexpr const char* k_fffd = "\xEF\xBF\xBD";

TEST(TextDecodingTest, ReplacesEachMaximalIllFormedSequenceOnce) {
  // A cut-off start of a valid character gives one mark: F0 9F 98 before "!" is one. Bytes that
  // fit no valid character give a mark each: C0 AF is two.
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
  // In front stand U+3000 and U+00A0, at the end U+0085 and U+2028, mixed with ASCII spaces.
  EXPECT_EQ(trim_white_space("\xE3\x80\x80\xC2\xA0 \t\r\n data \xC2\x85\xE2\x80\xA8"), "data");
  EXPECT_EQ(trim_white_space(" \xE2\x80\x8B x"), "\xE2\x80\x8B x");  // U+200B is not space
  EXPECT_EQ(trim_white_space(" \r\n"), "");
  EXPECT_EQ(trim_white_space("中 文"), "中 文");
}

TEST(TextDecodingTest, CountsAndCutsByCharacter) {
  // Characters are code points, not bytes: the text is 1 + 3 + 4 = 8 bytes long and counts as 3.
  EXPECT_EQ(count_chars("a中😀"), 3u);
  EXPECT_EQ(first_chars("a中😀b", 3), "a中😀");
  EXPECT_EQ(first_chars("a中", 5), "a中");
  EXPECT_EQ(first_chars("中", 0), "");
}

TEST(HostText, TrimsAsciiAndUnicodeSpacesOnly) {
  struct Case {
    const char* text;
    const char* trimmed;
  };
  const Case cases[] = {
      {"  /a b/c \t\r\n", "/a b/c"},
      {"\u3000/媒体\u3000", "/媒体"},  // ideographic spaces from a Chinese keyboard
      {"\u00a0x\u2003", "x"},
      {"   ", ""},
      {"", ""},
      {" \xff ", "\xff"},        // an invalid byte is kept, not taken for a space
      {"\xe3\x80", "\xe3\x80"},  // a cut-off U+3000 is no space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(trim_white_space(c.text), c.trimmed);
  }
}

TEST(HostText, ShowsInvalidBytesAsReplacementCharacters) {
  EXPECT_EQ(decode_utf8_lossy("媒体/a.png"), "媒体/a.png");
  // The literal is split because \xff would otherwise take the b as a further hex digit.
  EXPECT_EQ(decode_utf8_lossy("a\xff"
                              "b"),
            "a\uFFFDb");
  EXPECT_EQ(decode_utf8_lossy("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD");  // an encoded surrogate
  EXPECT_EQ(decode_utf8_lossy("\xc0\xaf"), "\uFFFD\uFFFD");            // an overlong "/"
  EXPECT_FALSE(is_valid_utf8("\xe4\xbd"));
  EXPECT_TRUE(is_valid_utf8("砚舟"));
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace inkmere
