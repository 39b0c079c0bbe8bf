/*
 * Keeps service names in a set and handlers in a map; a call consults only the map, so an
 * unregistered service gets the same rejection as a missing command.
 */
#include "core/call/service_table.h"

#include <utility>

namespace inkmere {

void ServiceTable::add_service(std::string service) {
  m_services.insert(std::move(service));
}

void ServiceTable::add_command(const std::string& service, const std::string& command,
                               ServiceHandler handler) {
  m_services.insert(service);
  m_handlers[service + "|" + command] = std::move(handler);
}

void ServiceTable::call(const std::string& service, const std::string& command,
                        const CallContext& context, const nlohmann::json& args,
                        std::shared_ptr<Reply> reply) const {
  const std::string key = service + "|" + command;
  const auto it = m_handlers.find(key);
  // An empty handler counts as missing, since invoking an empty std::function throws.
  if (it == m_handlers.end() || !it->second) {
    reply->reject("Command plugin:" + key + " is not supported yet");
    return;
  }
  // The handler now owns this reference and may answer after returning.
  it->second(context, args, std::move(reply));
}

void add_core_services(ServiceTable& table) {
  for (const char* service :
       {"app", "event", "image", "menu", "path", "resources", "webview", "window"})
    table.add_service(service);
}

}  // namespace inkmere
