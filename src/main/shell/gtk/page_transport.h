// The GTK backend's transport prelude (transport-webkitgtk.js): the page posts each call's text
// to the script message handler "sivelo". It runs in front of the core script (init_scripts.h).
#pragma once

#include <string_view>

namespace inkmere {

// Defined in the generated sources.
std::string_view embedded_transport_webkitgtk_js();

}  // namespace inkmere
