// The services the shell carries for the page, by service and command name: where a granted
// "plugin:{service}|{command}" call goes.
//
//   table.add_command("path", "join", [&](const CallContext&, const json& args, auto reply) {
//     settle(*reply, path_command(env, "join", args));
//   });
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "core/call/call.h"

namespace inkmere {

// Runs one service command: the calling document, the arguments, the answer.
using ServiceHandler = std::function<void(const CallContext& call, const nlohmann::json& args,
                                          std::shared_ptr<Reply>)>;

// A registered service answers a command it has no handler for with "Command plugin:{service}|
// {command} is not supported yet" at once, so that no call hangs. Filled before the first call,
// read-only after.
class ServiceTable {
 public:
  void add_service(std::string service);
  // Registers the service if needed. Replaces an earlier handler of the same command.
  void add_command(const std::string& service, const std::string& command, ServiceHandler handler);

  const std::set<std::string>& services() const { return m_services; }
  // Runs the call. Main thread.
  void call(const std::string& service, const std::string& command, const CallContext& context,
            const nlohmann::json& args, std::shared_ptr<Reply> reply) const;

 private:
  std::set<std::string> m_services;
  std::map<std::string, ServiceHandler, std::less<>> m_handlers;  // keyed "service|command"
};

// The shell's own core services (app, event, image, menu, path, resources, webview, window),
// registered without handlers yet.
void add_core_services(ServiceTable& table);

}  // namespace inkmere
