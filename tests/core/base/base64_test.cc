/*
 * Pins down the base64 codec from both sides: bytes of every padding shape survive a round trip,
 * and text that is not the canonical spelling is refused with a message saying what was wrong and
 * where.
 */
#include "core/base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace inkmere {
namespace {

TEST(Base64, EncodesAndDecodesEveryLengthAndByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (std::size_t length : {0u, 1u, 2u, 3u, 4u, 5u, 255u, 256u}) {
    SCOPED_TRACE(length);
    const std::string bytes = all.substr(0, length);
    const std::string text = base64_encode(bytes);
    // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8,
    // and 0 bytes give 0.
    EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
    auto decoded = base64_decode(text);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message();
    EXPECT_EQ(*decoded, bytes);
  }
  EXPECT_EQ(base64_encode("abc"), "YWJj");
  EXPECT_EQ(base64_encode("ab"), "YWI=");
  EXPECT_EQ(base64_encode("a"), "YQ==");
  EXPECT_EQ(base64_encode("\xfb\xff"), "+/8=");
}

TEST(Base64, DecodeRejectsNonCanonicalTextWithTheDecodersMessage) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Symbols are named by byte value and offsets count from 0. In "YR==" the R (82) stands for 17,
  // binary 010001, whose low four bits lie past the single byte and must be zero, as they are in
  // "YQ==".
  const Case cases[] = {
      {"YWI", "Invalid padding"},
      {"YQ", "Invalid padding"},
      {"YQ=", "Invalid padding"},
      {"A", "Invalid input length: 1"},
      {"YWJjZ", "Invalid input length: 5"},
      {"YW*j", "Invalid symbol 42, offset 2."},
      {"YW Jj", "Invalid symbol 32, offset 2."},
      {"YWJj\n", "Invalid symbol 10, offset 4."},
      {"YWJjYW\nJ", "Invalid symbol 10, offset 6."},
      {"====", "Invalid symbol 61, offset 0."},
      {"Y===", "Invalid symbol 61, offset 1."},
      {"YQ===", "Invalid symbol 61, offset 2."},
      {"YQ==YWJj", "Invalid symbol 61, offset 2."},
      {"YW=j", "Invalid symbol 61, offset 2."},
      {"YR==", "Invalid last symbol 82, offset 1."},
      {"YWK=", "Invalid last symbol 75, offset 2."},
      {"YWJj-_==", "Invalid symbol 45, offset 4."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto decoded = base64_decode(c.text);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().message(), c.error);
  }
}

}  // namespace
}  // namespace inkmere
