#include "dispatch.h"

namespace inkmere {

Dispatch invoke_own_command(const CommandContext&, std::string_view, const nlohmann::json&,
                            std::shared_ptr<Reply>) {
  return Dispatch::not_handled;
}

}  // namespace inkmere
