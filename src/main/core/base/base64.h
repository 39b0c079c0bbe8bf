// Standard base64 (RFC 4648 alphabet, "=" padding), strict when decoding.
//
// Decoding accepts only canonical text: the padded length is a multiple of four, padding is
// neither missing nor superfluous, there is no white space, and the unused bits of the last
// symbol are zero. Its failures read like "Invalid symbol 42, offset 2." (byte value and
// position in decimal, counted from 0), "Invalid input length: 5", "Invalid last symbol 82,
// offset 1." or "Invalid padding"; callers show them after their own prefix.
//
//   ASSIGN_OR_RETURN(std::string bytes, base64_decode(payload));
#pragma once

#include <string>
#include <string_view>

#include "core/base/result.h"

namespace inkmere {

std::string base64_encode(std::string_view bytes);

Result<std::string> base64_decode(std::string_view text);

}  // namespace inkmere
