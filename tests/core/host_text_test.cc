#include "host_text.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "text_decoding.h"
#include "utf8.h"

namespace inkmere {
namespace {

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
