// The dispatcher of the host's own commands: the one table of the 24 command names with their
// argument readers, and the replies.
//
//   const CommandServices services{store, service_slot, app, tasks};
//   if (invoke_own_command(services, call, "list_projects", args, reply) == Dispatch::not_handled)
//     reply->reject("Command list_projects not found");
#pragma once

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/app_handle.h"
#include "core/base/threads.h"
#include "core/call/call.h"
#include "core/media/service_launcher.h"
#include "core/store/project_store.h"

namespace inkmere {

enum class Dispatch { handled, not_handled };

// What the commands use besides their arguments: the record commands the store, the service
// commands the service slot, the media and service commands the running application, and the
// commands that run off the calling thread the task runtime. All outlive every call.
struct CommandServices {
  ProjectStore& store;
  ServiceSlot& service;
  const AppHandle& app;
  TaskRunner& tasks;
};

// Runs the command `name` with the JSON object `args` for the call `call` and answers `reply`
// exactly once, either before returning or later from a task of `services.tasks`. Returns
// `not_handled` (and leaves `reply` untouched) for a name that is not one of the host's own
// commands. Call it on the thread that delivers calls.
Dispatch invoke_own_command(const CommandServices& services, const CallContext& call,
                            std::string_view name, const nlohmann::json& args,
                            std::shared_ptr<Reply> reply);

}  // namespace inkmere
