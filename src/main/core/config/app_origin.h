// The origin the shell serves the embedded interface under, and the addresses and origins of the
// pages it shows. A call comes from the application's own interface ("local context") exactly
// when its page origin equals `k_app_origin`.
//
// The origin never changes between releases: the web view keys everything the interface stores
// (local storage, the indexed database) by it, so a new origin would lose the user's settings and
// boards.
#pragma once

#include <string>
#include <string_view>

namespace inkmere {

inline constexpr std::string_view k_app_scheme = "sivelo";
inline constexpr std::string_view k_app_host = "localhost";
inline constexpr std::string_view k_app_origin = "sivelo://localhost";

// The origin ("scheme://host[:port]") of an absolute address, lower-cased scheme and host;
// empty when the address has no authority part (about:blank, data: addresses).
std::string origin_of(std::string_view url);

// Whether the address belongs to the application's own origin (the only one the window shows).
bool is_app_address(std::string_view url);

}  // namespace inkmere
