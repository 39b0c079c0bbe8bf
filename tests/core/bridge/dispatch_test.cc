#include "core/bridge/dispatch.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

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

  // Calls a command and runs any task it left; returns its reply.
  std::shared_ptr<RecordingReply> call(std::string_view name, const json& args) {
    auto reply = std::make_shared<RecordingReply>();
    const Dispatch handled = invoke_own_command(m_services, m_call, name, args, reply);
    EXPECT_EQ(handled, Dispatch::handled) << name;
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
  CommandServices m_services{m_store, m_slot, m_app, m_tasks};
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

TEST_F(DispatchTest, RecordCommandsRunInsideTheCallWithTheirReplies) {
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

TEST_F(DispatchTest, MediaServiceAndStreamingCommandsAnswerFromATask) {
  const std::pair<const char*, json> calls[] = {
      {"save_media_file", {{"dir", m_dir.path().string()}, {"subdir", "images"}, {"data", "aGk="}}},
      {"read_file_base64", {{"path", (m_dir / "none.png").string()}}},
      {"resolve_media_file",
       {{"path", (m_dir / "none.png").string()}, {"storageDir", m_dir.path().string()}}},
      {"start_k4_service", {{"comfyDir", m_dir.path().string()}}},
      {"stop_k4_service", json::object()},
      {"read_k4_workflow_template", {{"comfyDir", m_dir.path().string()}}},
      {"stream_chat", {{"onChunk", "__CHANNEL__:7"}, {"request", 5}}},
  };
  for (const auto& [name, args] : calls) {
    SCOPED_TRACE(name);
    auto reply = std::make_shared<RecordingReply>();
    ASSERT_EQ(invoke_own_command(m_services, m_call, name, args, reply), Dispatch::handled);
    EXPECT_EQ(reply->answers, 0);
    ASSERT_EQ(m_tasks.queue.size(), 1u);
    m_tasks.drain();
    EXPECT_EQ(reply->answers, 1);
  }
  // The channel is opened inside the task, and a refused request names its argument.
  EXPECT_EQ(m_document.opened, std::vector<std::string>{"7"});
  auto reply = call("stream_chat", {{"onChunk", "__CHANNEL__:7"}, {"request", 5}});
  ASSERT_TRUE(reply->rejected);
  EXPECT_TRUE(reply->rejected->starts_with("invalid args `request` for command `stream_chat`: "))
      << *reply->rejected;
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
