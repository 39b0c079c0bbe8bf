// The initialization scripts: our own page-side code of the command bridge, run in the top frame
// at document start, before any script of the page.
//
// The first script creates `window.__SIVELO__` (`invoke`, `Channel`); the other three add the
// read-only members `dialog`, `fs` and `shell` when it exists. A backend puts its transport
// prelude in front of the first one:
//
//   for (std::string_view script : init_scripts(backend_transport_js())) add(script);
//
// The transport prelude belongs to the backend (the GTK one keeps it in shell/gtk/).
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace inkmere {

// The four scripts in the order they must run; the first is `transport` followed by the core
// script.
std::array<std::string, 4> init_scripts(std::string_view transport);

// The embedded script texts (defined in the generated sources).
std::string_view embedded_core_script_js();
std::string_view embedded_dialog_script_js();
std::string_view embedded_fs_script_js();
std::string_view embedded_shell_script_js();

}  // namespace inkmere
