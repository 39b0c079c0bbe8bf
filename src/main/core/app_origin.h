// The origin the shell serves the embedded interface under. A call comes from the application's
// own interface ("local context") exactly when its page origin equals `k_app_origin`.
#pragma once

#include <string_view>

namespace inkmere {

inline constexpr std::string_view k_app_scheme = "sivelo";
inline constexpr std::string_view k_app_host = "localhost";
inline constexpr std::string_view k_app_origin = "sivelo://localhost";

}  // namespace inkmere
