// The dispatcher of the host's own commands: the 24 command names, their argument readers and
// the replies.
//
//   CommandContext context{data, app, services};
//   if (invoke_own_command(context, "list_projects", args, reply) == Dispatch::not_handled)
//     reply->reject("Command list_projects not found");
#pragma once

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app_data.h"
#include "app_handle.h"
#include "bridge.h"

namespace inkmere {

enum class Dispatch { handled, not_handled };

// What a command may use besides its arguments. All three outlive every call.
struct CommandContext {
  AppData& data;
  const AppHandle& app;
  BridgeServices& services;
};

// Runs the command `name` with the JSON object `args` and answers `reply` exactly once, either
// before returning or later from a task of `services.tasks()`. Returns `not_handled` (and leaves
// `reply` untouched) for a name that is not one of the host's own commands. Call it on the thread
// that delivers calls.
Dispatch invoke_own_command(const CommandContext& context, std::string_view name,
                            const nlohmann::json& args, std::shared_ptr<Reply> reply);

}  // namespace inkmere
