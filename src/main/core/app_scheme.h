// Addresses and origins of the pages the shell shows.
//
// The application's origin (app_origin.h) never changes between releases: the web view keys
// everything the interface stores (local storage, the indexed database) by it, so a new origin
// would lose the user's settings and boards.
#pragma once

#include <string>
#include <string_view>

#include "app_origin.h"

namespace inkmere {

// The origin ("scheme://host[:port]") of an absolute address, lower-cased scheme and host;
// empty when the address has no authority part (about:blank, data: addresses).
std::string origin_of(std::string_view url);

// Whether the address belongs to the application's own origin (the only one the window shows).
bool is_app_address(std::string_view url);

}  // namespace inkmere
