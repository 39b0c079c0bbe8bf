// The local generation service: find its portable folder, start and stop it as a child process,
// read its workflow template.
#pragma once

#include <optional>
#include <string>

#include "app_data.h"
#include "app_handle.h"
#include "result.h"

namespace inkmere {

Result<std::string> start_k4_service(const AppHandle& app, AppData& state,
                                     const std::optional<std::string>& comfy_dir);

Result<std::string> stop_k4_service(AppData& state);

Result<std::string> read_k4_workflow_template(const AppHandle& app,
                                              const std::optional<std::string>& comfy_dir);

}  // namespace inkmere
