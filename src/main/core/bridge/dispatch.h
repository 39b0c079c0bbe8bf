// The dispatcher of the host's own commands: the one table of the 24 command names with their
// argument readers, and the replies.
//
// No command body runs on the thread that delivers calls, so the window never waits for one: the
// record commands run one after another on the store's serial worker, in the order of their
// calls, and answer from there; `stream_chat` runs on the relay's loop; the media and service
// commands read their arguments inside the call and run as tasks.
//
//   const CommandServices services{store, service_slot, app, tasks, store_worker, relay};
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
#include "core/relay/relay.h"
#include "core/store/project_store.h"

namespace inkmere {

enum class Dispatch { handled, not_handled };

// What the commands use besides their arguments: the record commands the store and the worker
// that runs them one at a time, the service commands the service slot, the media and service
// commands the running application and the task runtime, `stream_chat` the relay's loop. All
// outlive every call.
struct CommandServices {
  ProjectStore& store;
  ServiceSlot& service;
  const AppHandle& app;
  TaskRunner& tasks;
  TaskRunner& store_worker;  // runs its tasks one at a time, in the order given
  RelayLoop& relay;
};

// Runs the command `name` with the JSON object `args` (taken over when the name is handled, never
// copied) for the call `call` and answers `reply` exactly once, either before returning (argument
// errors of the media, service and streaming commands) or later from the worker, task or loop that
// runs the body. Returns `not_handled` (and leaves `reply` untouched) for a name that is not one of
// the host's own commands. Call it on the thread that delivers calls.
Dispatch invoke_own_command(const CommandServices& services, const CallContext& call,
                            std::string_view name, nlohmann::json&& args,
                            std::shared_ptr<Reply> reply);

}  // namespace inkmere
