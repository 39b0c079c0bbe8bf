#include "service_launcher.h"

namespace inkmere {

Result<std::string> start_k4_service(const AppHandle&, AppData&,
                                     const std::optional<std::string>&) {
  return unavailable("start_k4_service is not built yet");
}

Result<std::string> stop_k4_service(AppData&) {
  return unavailable("stop_k4_service is not built yet");
}

Result<std::string> read_k4_workflow_template(const AppHandle&, const std::optional<std::string>&) {
  return unavailable("read_k4_workflow_template is not built yet");
}

}  // namespace inkmere
