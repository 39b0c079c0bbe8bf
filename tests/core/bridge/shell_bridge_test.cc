// The shell's services behind the real bridge: the credential commands through the shell-command
// hook (with the bridge's sender check) and event listeners whose channels reach their document.
#include <gtest/gtest.h>

#include <map>

#include "core/bridge/bridge_host.h"
#include "core/config/app_context.h"
#include "core/config/app_origin.h"
#include "core/config/assets.h"
#include "core/services/credentials.h"
#include "core/services/event_service.h"

namespace inkmere {
namespace {

using nlohmann::json;

// Work posted to the main thread runs when the test drains it (the outbox posts while locked).
struct QueuedMainThread final : MainThread {
  void post(std::function<void()> work) override { queue.push_back(std::move(work)); }
  // Each closure leaves the queue before it runs, so work that posts more work can append without
  // disturbing the one in progress. The loop checks the queue again after each run and also
  // handles what was posted while draining.
  void drain() {
    while (!queue.empty()) {
      auto work = std::move(queue.front());
      queue.erase(queue.begin());
      work();
    }
  }
  std::vector<std::function<void()>> queue;
};
struct InlineTasks final : TaskRunner {
  // Runs the task on the caller's stack, so it has finished when spawn returns and a test needs no
  // waiting.
  void spawn(std::function<void()> task) override { task(); }
};

struct MemoryStore final : CredentialStore {
  Status set(std::string_view name, std::string_view secret) override {
    secrets[std::string(name)] = std::string(secret);
    return Ok{};
  }
  Result<std::optional<std::string>> get(std::string_view name) override {
    auto it = secrets.find(std::string(name));
    // An unknown name is a successful result holding an empty optional, not an error.
    return it == secrets.end() ? std::optional<std::string>() : std::optional(it->second);
  }
  Status remove(std::string_view name) override {
    // Erasing a name that was not stored does nothing and still reports success.
    secrets.erase(std::string(name));
    return Ok{};
  }
  std::map<std::string, std::string> secrets;
};

class ShellBridge : public testing::Test {
 protected:
  ShellBridge() {
    add_core_services(m_table);
    for (const char* command : {"listen", "emit"}) {
      // The command pointer is captured by value and refers to a string literal, so it stays valid
      // after the loop has ended.
      m_table.add_command("event", command,
                          [this, command](const CallContext& call, const json& args, auto reply) {
                            settle(*reply, event_command(m_events, call, command, args));
                          });
    }
    m_bridge.set_shell_commands(
        [this](const CallContext&, std::string_view name, const json& args, auto reply) {
          // Declining a name without touching the reply leaves the answer to the bridge, which is
          // how get_secret ends as a not-found error below.
          if (!is_credential_command(name)) return Dispatch::not_handled;
          settle(*reply, credential_command(m_store, name, args));
          return Dispatch::handled;
        });
  }

  // The entries that reached document "doc-1" for one posted call.
  std::vector<json> post(const json& call, std::string_view origin = k_app_origin,
                         std::string_view window = "main") {
    // Drops the scripts of earlier posts, so the result holds only what this call caused.
    m_scripts.clear();
    m_bridge.handle_message(call.dump(), CallSource{window, "main", origin});
    m_main_thread.drain();
    std::vector<json> entries;
    static constexpr std::string_view prefix = "window.__SIVELO__&&window.__SIVELO__.__deliver(";
    for (const auto& script : m_scripts) {
      // Cuts off the opening text and the last two characters, which leaves a JSON array of
      // segments. A segment pairs a document id with its entries, so [["doc-1",[[1,1,null]]]]
      // yields the single entry [1,1,null].
      for (const auto& segment :
           json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 2))) {
        if (segment[0] != "doc-1") continue;
        for (const auto& entry : segment[1]) entries.push_back(entry);
      }
    }
    return entries;
  }

  static const AppContext& context() {
    static const AppContext built = *build_app_context(embedded_asset_table());
    return built;
  }

  // Members are constructed in declaration order. m_commands is built from the five above it, and
  // m_bridge from m_commands, m_table and m_main_thread, so moving one of these below its user
  // would hand over an object that does not exist yet.
  ProjectStore m_projects;
  ServiceSlot m_slot;
  AppHandle m_app{"/opt/sivelo/sivelo-creator"};
  InlineTasks m_tasks;
  RelayLoop m_relay;
  CommandServices m_commands{m_projects, m_slot, m_app, m_tasks, m_tasks, m_relay};
  ServiceTable m_table;
  QueuedMainThread m_main_thread;
  std::vector<std::string> m_scripts;
  EventHub m_events;
  MemoryStore m_store;
  BridgeHost m_bridge{m_commands, context().permissions, m_table, m_main_thread,
                      [this](std::string script, std::function<void()> delivered) {
                        m_scripts.push_back(std::move(script));
                        // Confirms delivery at once, as if the page had run the script
                        // immediately.
                        delivered();
                      }};
};

TEST_F(ShellBridge, CredentialCommandsPassTheSenderCheckFirst) {
  const json set = {{"id", 1},
                    {"doc", "doc-1"},
                    {"cmd", "set_credential"},
                    {"args", {{"name", "models:glm"}, {"secret", "sk-1"}}}};
  // An entry reads as kind, request id, value: kind 1 carries a result and kind 2 an error
  // message.
  EXPECT_EQ(post(set, "https://provider.example"),
            (std::vector<json>{{2, 1,
                                "Command set_credential not allowed from "
                                "https://provider.example"}}));
  EXPECT_EQ(post(set, k_app_origin, "other"),
            (std::vector<json>{{2, 1, "Command set_credential not allowed by ACL"}}));
  // Checked before the accepted call, so an empty store shows that neither refused call wrote the
  // secret.
  EXPECT_TRUE(m_store.secrets.empty());

  EXPECT_EQ(post(set), (std::vector<json>{{1, 1, nullptr}}));
  EXPECT_EQ(post({{"id", 2},
                  {"doc", "doc-1"},
                  {"cmd", "get_credential"},
                  {"args", {{"name", "models:glm"}}}}),
            (std::vector<json>{{1, 2, "sk-1"}}));
  // The hook does not swallow other names.
  EXPECT_EQ(post({{"id", 3}, {"doc", "doc-1"}, {"cmd", "get_secret"}, {"args", json::object()}}),
            (std::vector<json>{{2, 3, "Command get_secret not found"}}));
}

TEST_F(ShellBridge, AnEventListenersChannelReachesTheDocumentThatListened) {
  auto listened = post({{"id", 1},
                        {"doc", "doc-1"},
                        {"cmd", "plugin:event|listen"},
                        {"args", {{"event", "saved"}, {"handler", "__CHANNEL__:4"}}}});
  ASSERT_EQ(listened.size(), 1u);
  ASSERT_EQ(listened[0][0], 1) << listened[0];
  // The result of listen is the listener's id, kept because the delivered event repeats it.
  const json id = listened[0][2];

  auto emitted = post({{"id", 2},
                       {"doc", "doc-1"},
                       {"cmd", "plugin:event|emit"},
                       {"args", {{"event", "saved"}, {"payload", 7}}}});
  // The same document listens and emits, so it gets the event on channel 4 first and the reply to
  // request 2 second.
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[0][0], 0);
  EXPECT_EQ(emitted[0][1], "4");
  // The event travels as JSON text inside a string, and parsing it makes the comparison
  // independent of member order.
  EXPECT_EQ(json::parse(emitted[0][2].get<std::string>()),
            (json{{"event", "saved"}, {"id", id}, {"payload", 7}}));
  EXPECT_EQ(emitted[1], (json{1, 2, nullptr}));

  // After the page changed, the old listener is gone and nothing reaches the new document.
  m_bridge.page_loaded();
  // One entry means only the reply came back; a surviving listener would have added an event entry
  // before it, as above.
  EXPECT_EQ(post({{"id", 1},
                  {"doc", "doc-1"},
                  {"cmd", "plugin:event|emit"},
                  {"args", {{"event", "saved"}}}}),
            (std::vector<json>{{1, 1, nullptr}}));
}

}  // namespace
}  // namespace inkmere
