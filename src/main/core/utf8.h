// UTF-8 validation shared by the readers of outside text.
#pragma once

#include <string_view>

namespace inkmere {

// True when `s` is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view s);

}  // namespace inkmere
