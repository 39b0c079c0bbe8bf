#include "core/bridge/dispatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "support/script_server.h"
#include "support/test_support.h"

namespace inkmere {
namespace {

using nlohmann::json;
using testing::RecordingReply;

class NullChannel final : public Channel {
 public:
  Status send(std::string_view) override { return Ok{}; }
};

// Tasks wait in a queue until the test runs them.
class QueuedTasks final : public TaskRunner {
 public:
  void spawn(std::function<void()> task) override { queue.push_back(std::move(task)); }
  void drain() {
    while (!queue.empty()) {
      auto task = std::move(queue.front());
      queue.pop_front();
      task();
    }
  }
  std::deque<std::function<void()>> queue;
};

// The calling document: only its channel "7" is open; every channel asked for is noted.
struct FakeDocument {
  CallContext context() {
    return CallContext([this](std::string_view id) -> std::shared_ptr<Channel> {
      opened.emplace_back(id);
      return id == "7" ? std::make_shared<NullChannel>() : nullptr;
    });
  }
  std::vector<std::string> opened;
};

class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest() { m_store.data_dir = m_dir.path(); }

  // Calls a command and runs what it left for the store's worker or a task; returns its reply.
  std::shared_ptr<RecordingReply> call(std::string_view name, const json& args) {
    auto reply = std::make_shared<RecordingReply>();
    const Dispatch handled = invoke_own_command(m_services, m_call, name, json(args), reply);
    EXPECT_EQ(handled, Dispatch::handled) << name;
    m_store_worker.drain();
    m_tasks.drain();
    EXPECT_EQ(reply->answers, 1) << name;
    return reply;
  }

  json ok(std::string_view name, const json& args) {
    auto reply = call(name, args);
    EXPECT_FALSE(reply->rejected) << name << ": " << reply->rejected.value_or("");
    return reply->resolved.value_or(json());
  }

  std::string error(std::string_view name, const json& args) {
    auto reply = call(name, args);
    EXPECT_TRUE(reply->rejected) << name << " resolved with " << reply->resolved.value_or(json());
    return reply->rejected.value_or("");
  }

  testing::TempDir m_dir;
  ProjectStore m_store;
  ServiceSlot m_slot;
  AppHandle m_app{"/opt/sivelo/sivelo-creator"};
  QueuedTasks m_tasks;
  QueuedTasks m_store_worker;
  RelayLoop m_relay;
  CommandServices m_services{m_store, m_slot, m_app, m_tasks, m_store_worker, m_relay};
  FakeDocument m_document;
  CallContext m_call = m_document.context();
};

TEST_F(DispatchTest, NamesMatchExactlyAndOthersAreLeftToTheShell) {
  for (const char* name :
       {"Create_project", "list_projects ", "LIST_PROJECTS", "", "plugin:fs|x", "list_project"}) {
    SCOPED_TRACE(name);
    auto reply = std::make_shared<RecordingReply>();
    EXPECT_EQ(invoke_own_command(m_services, m_call, name, json::object(), reply),
              Dispatch::not_handled);
    EXPECT_TRUE(m_store_worker.queue.empty());
    EXPECT_EQ(reply->answers, 0);
  }
  EXPECT_EQ(ok("list_projects", json::object()), json::array());
}

TEST_F(DispatchTest, ArgumentErrorsNameTheFirstFailingArgument) {
  const json full_shot = {{"sceneId", "s"}, {"description", ""}, {"shotType", ""},   {"angle", ""},
                          {"duration", 1},  {"dialogue", ""},    {"visualNotes", ""}};
  const auto shot_with = [&](const char* key, json value) {
    json args = full_shot;
    args[key] = std::move(value);
    return args;
  };
  const auto shot_without = [&](std::initializer_list<const char*> keys) {
    json args = full_shot;
    for (const char* key : keys) args.erase(key);
    return args;
  };
  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  const Case cases[] = {
      {"get_project", json::object(),
       "invalid args `id` for command `get_project`: command get_project missing required key id"},
      {"get_project",
       {{"id", nullptr}},
       "invalid args `id` for command `get_project`: invalid type: null, expected a string"},
      {"get_project",
       {{"id", 5}},
       "invalid args `id` for command `get_project`: invalid type: integer `5`, expected a string"},
      {"get_project", json::binary({1, 2}),
       "invalid args `id` for command `get_project`: command get_project expected a value for key "
       "id but the IPC call used a bytes payload"},
      {"update_project",
       {{"id", "x"}, {"name", true}},
       "invalid args `name` for command `update_project`: invalid type: boolean `true`, expected a "
       "string"},
      {"update_chapter",
       {{"id", "x"}, {"title", nullptr}, {"summary", json::array()}},
       "invalid args `summary` for command `update_chapter`: invalid type: sequence, expected a "
       "string"},
      {"create_chapter",
       {{"projectId", "p"}},
       "invalid args `title` for command `create_chapter`: command create_chapter missing required "
       "key title"},
      {"create_scene",
       {{"chapterId", "c"}, {"content", ""}, {"location", ""}},
       "invalid args `timeOfDay` for command `create_scene`: command create_scene missing required "
       "key timeOfDay"},
      {"create_shot", shot_without({"sceneId", "duration"}),
       "invalid args `sceneId` for command `create_shot`: command create_shot missing required key "
       "sceneId"},
      {"create_shot", shot_with("duration", 12.5),
       "invalid args `duration` for command `create_shot`: invalid type: floating point `12.5`, "
       "expected i32"},
      {"create_shot", shot_with("duration", 3000000000LL),
       "invalid args `duration` for command `create_shot`: invalid value: integer `3000000000`, "
       "expected i32"},
      {"create_shot", shot_with("duration", -2147483649LL),
       "invalid args `duration` for command `create_shot`: invalid value: integer `-2147483649`, "
       "expected i32"},
      {"create_shot", shot_with("duration", "12"),
       "invalid args `duration` for command `create_shot`: invalid type: string \"12\", expected "
       "i32"},
      {"create_shot", shot_with("duration", nullptr),
       "invalid args `duration` for command `create_shot`: invalid type: null, expected i32"},
      {"create_shot", shot_with("duration", 1.0),
       "invalid args `duration` for command `create_shot`: invalid type: floating point `1.0`, "
       "expected i32"},
      {"create_project", json::object(),
       "invalid args `input` for command `create_project`: command create_project missing required "
       "key input"},
      {"create_project",
       {{"input", nullptr}},
       "invalid type: null, expected struct CreateProjectInput"},
      {"create_project",
       {{"input", {{"name", 5}}}},
       "invalid type: integer `5`, expected a string"},
      {"save_media_file",
       {{"subdir", "images"}, {"data", ""}},
       "invalid args `dir` for command `save_media_file`: command save_media_file missing required "
       "key dir"},
      {"resolve_media_file",
       {{"path", "a.png"}},
       "invalid args `storageDir` for command `resolve_media_file`: command resolve_media_file "
       "missing required key storageDir"},
      {"read_file_base64",
       {{"path", 1}},
       "invalid args `path` for command `read_file_base64`: invalid type: integer `1`, expected a "
       "string"},
      {"start_k4_service",
       {{"comfyDir", 1}},
       "invalid args `comfyDir` for command `start_k4_service`: invalid type: integer `1`, "
       "expected "
       "a string"},
      {"stream_chat", json::object(),
       "invalid args `onChunk` for command `stream_chat`: command stream_chat missing required key "
       "onChunk"},
      {"stream_chat",
       {{"onChunk", "abc"}, {"request", json::object()}},
       "invalid args `onChunk` for command `stream_chat`: invalid channel value `abc`, expected a "
       "string in the `__CHANNEL__:ID` format"},
      {"stream_chat",
       {{"onChunk", 5}},
       "invalid args `onChunk` for command `stream_chat`: invalid channel value `5`, expected a "
       "string in the `__CHANNEL__:ID` format"},
      {"stream_chat",
       {{"onChunk", "__CHANNEL__:nope"}},
       "invalid args `onChunk` for command `stream_chat`: invalid channel value "
       "`__CHANNEL__:nope`, "
       "expected a string in the `__CHANNEL__:ID` format"},
      {"stream_chat",
       {{"onChunk", "__CHANNEL__:7"}},
       "invalid args `request` for command `stream_chat`: command stream_chat missing required key "
       "request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    EXPECT_EQ(error(c.command, c.args), c.error);
  }
  // None of the refused calls reached a body.
  EXPECT_EQ(ok("list_projects", json::object()), json::array());
  EXPECT_FALSE(std::filesystem::exists(m_dir / "data.json"));
}

TEST_F(DispatchTest, RecordCommandsAnswerFromTheStoreWorkerInTheOrderOfTheirCalls) {
  // Nothing runs inside the call: the thread that delivers calls never waits for a save. The
  // worker runs the calls one after another as they came, argument errors included.
  struct Noting final : Reply {
    Noting(std::vector<std::string>& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    void resolve(json value) override { m_log.push_back(m_name + " " + value.dump()); }
    void reject(std::string error) override { m_log.push_back(m_name + " ! " + error); }
    std::vector<std::string>& m_log;
    std::string m_name;
  };
  std::vector<std::string> answers;
  const std::pair<const char*, json> calls[] = {
      {"create_project", {{"input", {"一"}}}},
      {"get_project", {{"id", 5}}},
      {"create_project", {{"input", {"二"}}}},
      {"list_projects", json::object()},
  };
  for (const auto& [name, args] : calls) {
    ASSERT_EQ(invoke_own_command(m_services, m_call, name, json(args),
                                 std::make_shared<Noting>(answers, name)),
              Dispatch::handled);
  }
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(m_store_worker.queue.size(), 4u);
  EXPECT_TRUE(m_tasks.queue.empty());
  m_store_worker.drain();
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_TRUE(answers[0].starts_with("create_project \"")) << answers[0];
  EXPECT_EQ(answers[1],
            "get_project ! invalid args `id` for command `get_project`: invalid type: integer "
            "`5`, expected a string");
  EXPECT_TRUE(answers[2].starts_with("create_project \"")) << answers[2];
  const json listed = json::parse(answers[3].substr(answers[3].find(' ') + 1));
  ASSERT_EQ(listed.size(), 2u);
}

TEST_F(DispatchTest, RecordCommandsRunWithTheirReplies) {
  const json id = ok("create_project", {{"input", {{"name", "长夜"}}}, {"ignored", 1}});
  ASSERT_TRUE(id.is_string());
  const json project = ok("get_project", {{"id", id}});
  EXPECT_EQ(project["name"], "长夜");
  EXPECT_EQ(project["type"], "novel");
  EXPECT_EQ(project["settings"], "");
  EXPECT_EQ(project["created_at"], project["updated_at"]);
  EXPECT_EQ(ok("get_project", {{"id", "none"}}), json(nullptr));

  const json chapter = ok("create_chapter", {{"projectId", id}, {"title", "一"}, {"content", "c"}});
  EXPECT_EQ(ok("update_chapter", {{"id", chapter}, {"title", nullptr}, {"summary", "s"}}),
            json(true));
  const json chapters = ok("get_chapters", {{"projectId", id}});
  ASSERT_EQ(chapters.size(), 1u);
  EXPECT_EQ(chapters[0]["title"], "一");
  EXPECT_EQ(chapters[0]["summary"], "s");
  EXPECT_EQ(chapters[0]["status"], "ai_generated");
  EXPECT_EQ(chapters[0]["project_id"], id);

  const json scene =
      ok("create_scene",
         {{"chapterId", chapter}, {"content", "c"}, {"location", "l"}, {"timeOfDay", "夜"}});
  EXPECT_EQ(ok("get_scenes", {{"chapterId", chapter}})[0]["time_of_day"], "夜");
  const json shot = ok("create_shot", {{"sceneId", scene},
                                       {"description", "d"},
                                       {"shotType", "特写"},
                                       {"angle", "a"},
                                       {"duration", -1},
                                       {"dialogue", ""},
                                       {"visualNotes", "v"}});
  EXPECT_EQ(ok("update_shot", {{"id", shot}, {"visualNotes", "新"}, {"angle", "ignored"}}),
            json(true));
  const json shots = ok("get_shots", {{"sceneId", scene}, {"scene_id", "other"}});
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0]["duration"], -1);
  EXPECT_EQ(shots[0]["visual_notes"], "新");
  EXPECT_EQ(shots[0]["angle"], "a");
  EXPECT_EQ(shots[0]["shot_type"], "特写");

  EXPECT_EQ(error("update_scene", {{"id", "none"}}), "Scene not found");
  EXPECT_EQ(ok("delete_shot", {{"id", "none"}}), json(true));
  EXPECT_EQ(ok("delete_project", {{"id", id}}), json(true));
  EXPECT_EQ(ok("get_shots", {{"sceneId", scene}}), json::array());
  EXPECT_EQ(ok("list_projects", json::object()), json::array());
  EXPECT_TRUE(m_tasks.queue.empty());
}

TEST_F(DispatchTest, MediaAndServiceCommandsAnswerFromATask) {
  const std::pair<const char*, json> calls[] = {
      {"save_media_file", {{"dir", m_dir.path().string()}, {"subdir", "images"}, {"data", "aGk="}}},
      {"read_file_base64", {{"path", (m_dir / "none.png").string()}}},
      {"resolve_media_file",
       {{"path", (m_dir / "none.png").string()}, {"storageDir", m_dir.path().string()}}},
      {"start_k4_service", {{"comfyDir", m_dir.path().string()}}},
      {"stop_k4_service", json::object()},
      {"read_k4_workflow_template", {{"comfyDir", m_dir.path().string()}}},
  };
  for (const auto& [name, args] : calls) {
    SCOPED_TRACE(name);
    auto reply = std::make_shared<RecordingReply>();
    ASSERT_EQ(invoke_own_command(m_services, m_call, name, json(args), reply), Dispatch::handled);
    EXPECT_EQ(reply->answers, 0);
    ASSERT_EQ(m_tasks.queue.size(), 1u);
    m_tasks.drain();
    EXPECT_EQ(reply->answers, 1);
  }
}

TEST_F(DispatchTest, StreamChatRunsOnTheRelayLoopAndItsArgumentErrorsAnswerAtOnce) {
  // A refused request is answered inside the call, after its channel was opened.
  auto refused = std::make_shared<RecordingReply>();
  ASSERT_EQ(invoke_own_command(m_services, m_call, "stream_chat",
                               {{"onChunk", "__CHANNEL__:7"}, {"request", 5}}, refused),
            Dispatch::handled);
  ASSERT_TRUE(refused->rejected);
  EXPECT_TRUE(refused->rejected->starts_with("invalid args `request` for command `stream_chat`: "))
      << *refused->rejected;
  EXPECT_EQ(m_document.opened, std::vector<std::string>{"7"});

  // A good one runs on the loop, which answers; no task and no worker is used.
  testing::ScriptServer server({{testing::send(
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n"
      "data: {\"choices\":[{\"delta\":{\"content\":\"雨\"}}]}\n\n")}});
  setenv("no_proxy", "*", 1);
  testing::TempDir logs;
  testing::ScopedEnv local("LOCALAPPDATA", logs.path().string());
  const json request = {
      {"url", server.url()}, {"apiKey", ""},
      {"model", "m"},        {"systemPrompt", ""},
      {"userPrompt", "u"},   {"temperature", 1},
      {"maxTokens", 8},      {"extraBody", {{"thinking", {{"type", "disabled"}}}}}};
  struct Waiting final : Reply {
    void resolve(json value) override { answer.set_value(value.dump()); }
    void reject(std::string error) override { answer.set_value("! " + error); }
    std::promise<std::string> answer;
  };
  auto waiting = std::make_shared<Waiting>();
  auto answered = waiting->answer.get_future();
  ASSERT_EQ(invoke_own_command(m_services, m_call, "stream_chat",
                               {{"onChunk", "__CHANNEL__:7"}, {"request", request}}, waiting),
            Dispatch::handled);
  ASSERT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(answered.get(), "\"雨\"");
  EXPECT_TRUE(m_tasks.queue.empty());
  EXPECT_TRUE(m_store_worker.queue.empty());
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests()[0].find(R"("thinking":{"type":"disabled"})"), std::string::npos);
}

TEST_F(DispatchTest, APathWithANulCharacterIsRefusedBeforeAnythingIsTouched) {
  // A NUL ends a path where the system reads it: "dir/\0x" would write into "dir" itself.
  const std::string cut = (m_dir / "base").string() + std::string(1, '\0') + "rest";
  struct Case {
    const char* command;
    json args;
    const char* key;
  };
  const Case cases[] = {
      {"save_media_file", {{"dir", cut}, {"subdir", "images"}, {"data", "aGk="}}, "dir"},
      {"read_file_base64", {{"path", cut}}, "path"},
      {"resolve_media_file", {{"path", cut}, {"storageDir", ""}}, "path"},
      {"resolve_media_file", {{"path", "a.png"}, {"storageDir", cut}}, "storageDir"},
      {"start_k4_service", {{"comfyDir", cut}}, "comfyDir"},
      {"read_k4_workflow_template", {{"comfyDir", cut}}, "comfyDir"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(error(c.command, c.args),
              std::string("invalid args `") + c.key + "` for command `" + c.command +
                  "`: invalid value: a path with a NUL character, expected a path");
  }
  EXPECT_FALSE(std::filesystem::exists(m_dir / "base"));
  EXPECT_TRUE(m_tasks.queue.empty());
}

TEST_F(DispatchTest, AnErrorShowsOnlyTheStartOfALongValue) {
  // A wrong 50 MB value comes back as a short text of the same form.
  const std::string huge(50 << 20, 'x');
  const std::string start(64, 'x');
  const json shot = {{"sceneId", "s"},   {"description", ""}, {"shotType", ""},   {"angle", ""},
                     {"duration", huge}, {"dialogue", ""},    {"visualNotes", ""}};
  const std::pair<const char*, std::pair<json, std::string>> cases[] = {
      {"create_shot",
       {shot, "invalid args `duration` for command `create_shot`: invalid type: string \"" + start +
                  "…\", expected i32"}},
      {"stream_chat",
       {{{"onChunk", huge}},
        "invalid args `onChunk` for command `stream_chat`: invalid channel value `" + start +
            "…`, expected a string in the `__CHANNEL__:ID` format"}},
      {"create_project",
       {{{"input", huge}},
        "invalid type: string \"" + start + "…\", expected struct CreateProjectInput"}},
      {"stream_chat",
       {{{"onChunk", "__CHANNEL__:7"}, {"request", {{"temperature", huge}}}},
        "invalid args `request` for command `stream_chat`: invalid type: string \"" + start +
            "…\", expected f64"}},
  };
  for (const auto& [command, c] : cases) {
    SCOPED_TRACE(command);
    EXPECT_EQ(error(command, c.first), c.second);
  }
}

TEST_F(DispatchTest, APoisonedLockRejectsRecordCommandsWithItsText) {
  // A holder that fails inside the lock leaves it poisoned for every later record command.
  try {
    auto db = m_store.db.lock();
    throw std::runtime_error("disk on fire");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(error("list_projects", json::object()), "poisoned lock: another task failed inside");
  EXPECT_EQ(error("create_project", {{"input", {{"name", "n"}}}}),
            "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace inkmere
