#include "core/bridge/init_scripts.h"

namespace inkmere {

std::array<std::string, 4> init_scripts(std::string_view transport) {
  std::string first(transport);
  first += '\n';
  first += embedded_core_script_js();
  return {std::move(first), std::string(embedded_dialog_script_js()),
          std::string(embedded_fs_script_js()), std::string(embedded_shell_script_js())};
}

}  // namespace inkmere
