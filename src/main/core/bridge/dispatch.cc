#include "core/bridge/dispatch.h"

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/call/args.h"
#include "core/media/media_files.h"
#include "core/relay/chat_request.h"
#include "core/relay/relay.h"
#include "core/store/store_commands.h"

namespace inkmere {
namespace {

using json = nlohmann::json;

// Turns a body's result into the reply value.
json reply_value(std::string text) {
  return json(std::move(text));
}
json reply_value(std::optional<Project> project) {
  return project ? record_json(*project) : json(nullptr);
}
template <typename R>
json reply_value(const std::vector<R>& records) {
  json list = json::array();
  for (const auto& record : records) list.push_back(record_json(record));
  return list;
}

template <typename T>
Result<json> to_reply(Result<T> result) {
  if (!result.ok()) return std::move(result).take_error();
  return reply_value(std::move(result).value());
}
Result<json> to_reply(Status status) {
  if (!status.ok()) return std::move(status).take_error();
  return json(true);
}

// Runs `body`, turning an exception that escapes it into a rejection: a command body never takes
// the thread that delivers calls down with it.
Result<json> guarded_run(const std::function<Result<json>()>& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    return internal_error(std::string("internal error: ") + e.what());
  } catch (...) {
    return internal_error("internal error");
  }
}

// Work a command leaves for a task of the runtime, with everything it needs captured by value.
using Deferred = std::function<Result<json>()>;

// What one command gets: the services, the call, its arguments and their reader.
struct CommandInput {
  const CommandServices& services;
  const CallContext& call;
  const json& args;
  const Args& read;
};

// A command either runs inside the call over the store (`run`: the record commands) or reads
// what it can inside the call and returns the rest of its work (`defer`); an error from either is
// answered at once.
struct Command {
  std::string_view name;
  Result<json> (*run)(ProjectStore&, const Args&) = nullptr;
  Result<Deferred> (*defer)(const CommandInput&) = nullptr;
};

Result<json> run_create_project(ProjectStore& store, const Args& a) {
  ASSIGN_OR_RETURN(json input, a.value("input"));
  return to_reply(create_project(store, input));
}
Result<json> run_list_projects(ProjectStore& store, const Args&) {
  return to_reply(list_projects(store));
}
Result<json> run_get_project(ProjectStore& store, const Args& a) {
  ASSIGN_OR_RETURN(std::string id, a.string("id"));
  return to_reply(get_project(store, id));
}
Result<json> run_update_project(ProjectStore& store, const Args& a) {
  ASSIGN_OR_RETURN(std::string id, a.string("id"));
  ASSIGN_OR_RETURN(Maybe name, a.optional_string("name"));
  ASSIGN_OR_RETURN(Maybe settings, a.optional_string("settings"));
  return to_reply(update_project(store, id, name, settings));
}
Result<json> run_delete_project(ProjectStore& store, const Args& a) {
  ASSIGN_OR_RETURN(std::string id, a.string("id"));
  return to_reply(delete_project(store, id));
}
Result<json> run_create_chapter(ProjectStore& store, const Args& a) {
  ASSIGN_OR_RETURN(std::string project_id, a.string("projectId"));
  ASSIGN_OR_RETURN(std::string title, a.string("title"));
  ASSIGN_OR_RETURN(std::string content, a.string("content"));
  return to_reply(create_chapter(store, project_id, title, content));
}
Result<json> run_get_chapters(ProjectStore& store, const Args& a) {
  ASSIGN_OR_RETURN(std::string project_id, a.string("projectId"));
  return to_reply(get_chapters(store, project_id));
}
Result<json> run_update_chapter(ProjectStore& store, const Args& a) {
  ASSIGN_OR_RETURN(std::string id, a.string("id"));
  ASSIGN_OR_RETURN(Maybe title, a.optional_string("title"));
  ASSIGN_OR_RETURN(Maybe content, a.optional_string("content"));
  ASSIGN_OR_RETURN(Maybe summary, a.optional_string("summary"));
  return to_reply(update_chapter(store, id, title, content, summary));
}
Result<json> run_delete_chapter(ProjectStore& store, const Args& a) {
  ASSIGN_OR_RETURN(std::string id, a.string("id"));
  return to_reply(delete_chapter(store, id));
}
Result<json> run_create_scene(ProjectStore& store, const Args& a) {
  ASSIGN_OR_RETURN(std::string chapter_id, a.string("chapterId"));
  ASSIGN_OR_RETURN(std::string content, a.string("content"));
  ASSIGN_OR_RETURN(std::string location, a.string("location"));
  ASSIGN_OR_RETURN(std::string time_of_day, a.string("timeOfDay"));
  return to_reply(create_scene(store, chapter_id, content, location, time_of_day));
}
Result<json> run_get_scenes(ProjectStore& store, const Args& a) {
  ASSIGN_OR_RETURN(std::string chapter_id, a.string("chapterId"));
  return to_reply(get_scenes(store, chapter_id));
}
Result<json> run_update_scene(ProjectStore& store, const Args& a) {
  ASSIGN_OR_RETURN(std::string id, a.string("id"));
  ASSIGN_OR_RETURN(Maybe location, a.optional_string("location"));
  ASSIGN_OR_RETURN(Maybe content, a.optional_string("content"));
  return to_reply(update_scene(store, id, location, content));
}
Result<json> run_delete_scene(ProjectStore& store, const Args& a) {
  ASSIGN_OR_RETURN(std::string id, a.string("id"));
  return to_reply(delete_scene(store, id));
}
Result<json> run_create_shot(ProjectStore& store, const Args& a) {
  NewShot shot;
  ASSIGN_OR_RETURN(shot.scene_id, a.string("sceneId"));
  ASSIGN_OR_RETURN(shot.description, a.string("description"));
  ASSIGN_OR_RETURN(shot.shot_type, a.string("shotType"));
  ASSIGN_OR_RETURN(shot.angle, a.string("angle"));
  ASSIGN_OR_RETURN(shot.duration, a.i32("duration"));
  ASSIGN_OR_RETURN(shot.dialogue, a.string("dialogue"));
  ASSIGN_OR_RETURN(shot.visual_notes, a.string("visualNotes"));
  return to_reply(create_shot(store, shot));
}
Result<json> run_get_shots(ProjectStore& store, const Args& a) {
  ASSIGN_OR_RETURN(std::string scene_id, a.string("sceneId"));
  return to_reply(get_shots(store, scene_id));
}
Result<json> run_update_shot(ProjectStore& store, const Args& a) {
  ASSIGN_OR_RETURN(std::string id, a.string("id"));
  ASSIGN_OR_RETURN(Maybe description, a.optional_string("description"));
  ASSIGN_OR_RETURN(Maybe shot_type, a.optional_string("shotType"));
  ASSIGN_OR_RETURN(Maybe visual_notes, a.optional_string("visualNotes"));
  return to_reply(update_shot(store, id, description, shot_type, visual_notes));
}
Result<json> run_delete_shot(ProjectStore& store, const Args& a) {
  ASSIGN_OR_RETURN(std::string id, a.string("id"));
  return to_reply(delete_shot(store, id));
}

// `stream_chat` reads its arguments in the task too: `onChunk` first, then `request`.
Result<Deferred> defer_stream_chat(const CommandInput& in) {
  return Deferred([call = in.call, args = in.args]() -> Result<json> {
    const Args a("stream_chat", args, ArgDialect::own_command);
    ASSIGN_OR_RETURN(std::shared_ptr<Channel> channel, a.channel("onChunk", call));
    ASSIGN_OR_RETURN(json value, a.value("request"));
    auto request = read_chat_request(value);
    if (!request.ok()) return a.error("request", request.error().message());
    return to_reply(stream_chat(*request, *channel));
  });
}

// The media and service commands read their arguments inside the call and run their bodies as
// tasks, so a slow body (a wait for the service, a search of many folders) never blocks the
// thread that delivers calls.
Result<Deferred> defer_save_media_file(const CommandInput& in) {
  ASSIGN_OR_RETURN(std::string dir, in.read.string("dir"));
  ASSIGN_OR_RETURN(std::string subdir, in.read.string("subdir"));
  ASSIGN_OR_RETURN(std::string data, in.read.string("data"));
  return Deferred([dir = std::move(dir), subdir = std::move(subdir), data = std::move(data)] {
    return to_reply(save_media_file(dir, subdir, data));
  });
}
Result<Deferred> defer_read_file_base64(const CommandInput& in) {
  ASSIGN_OR_RETURN(std::string path, in.read.string("path"));
  return Deferred([path = std::move(path)] { return to_reply(read_file_base64(path)); });
}
Result<Deferred> defer_resolve_media_file(const CommandInput& in) {
  ASSIGN_OR_RETURN(std::string path, in.read.string("path"));
  ASSIGN_OR_RETURN(std::string storage_dir, in.read.string("storageDir"));
  const AppHandle* app = &in.services.app;
  return Deferred([app, path = std::move(path), storage_dir = std::move(storage_dir)] {
    return to_reply(resolve_media_file(*app, path, storage_dir));
  });
}
Result<Deferred> defer_start_k4_service(const CommandInput& in) {
  ASSIGN_OR_RETURN(Maybe comfy_dir, in.read.optional_string("comfyDir"));
  const AppHandle* app = &in.services.app;
  ServiceSlot* slot = &in.services.service;
  return Deferred([app, slot, comfy_dir = std::move(comfy_dir)] {
    return to_reply(start_k4_service(*app, *slot, comfy_dir));
  });
}
Result<Deferred> defer_stop_k4_service(const CommandInput& in) {
  ServiceSlot* slot = &in.services.service;
  return Deferred([slot] { return to_reply(stop_k4_service(*slot)); });
}
Result<Deferred> defer_read_k4_workflow_template(const CommandInput& in) {
  ASSIGN_OR_RETURN(Maybe comfy_dir, in.read.optional_string("comfyDir"));
  const AppHandle* app = &in.services.app;
  return Deferred([app, comfy_dir = std::move(comfy_dir)] {
    return to_reply(read_k4_workflow_template(*app, comfy_dir));
  });
}

constexpr std::array<Command, 24> k_commands{{
    {"create_project", run_create_project},
    {"list_projects", run_list_projects},
    {"get_project", run_get_project},
    {"update_project", run_update_project},
    {"delete_project", run_delete_project},
    {"create_chapter", run_create_chapter},
    {"get_chapters", run_get_chapters},
    {"update_chapter", run_update_chapter},
    {"delete_chapter", run_delete_chapter},
    {"create_scene", run_create_scene},
    {"get_scenes", run_get_scenes},
    {"update_scene", run_update_scene},
    {"delete_scene", run_delete_scene},
    {"create_shot", run_create_shot},
    {"get_shots", run_get_shots},
    {"update_shot", run_update_shot},
    {"delete_shot", run_delete_shot},
    {"stream_chat", nullptr, defer_stream_chat},
    {"save_media_file", nullptr, defer_save_media_file},
    {"read_file_base64", nullptr, defer_read_file_base64},
    {"resolve_media_file", nullptr, defer_resolve_media_file},
    {"start_k4_service", nullptr, defer_start_k4_service},
    {"stop_k4_service", nullptr, defer_stop_k4_service},
    {"read_k4_workflow_template", nullptr, defer_read_k4_workflow_template},
}};

}  // namespace

Dispatch invoke_own_command(const CommandServices& services, const CallContext& call,
                            std::string_view name, const nlohmann::json& args,
                            std::shared_ptr<Reply> reply) {
  const Command* command = nullptr;
  for (const auto& candidate : k_commands)
    if (candidate.name == name) command = &candidate;
  if (command == nullptr) return Dispatch::not_handled;

  const Args reader(command->name, args, ArgDialect::own_command);
  if (command->run) {
    settle(*reply, guarded_run([&] { return command->run(services.store, reader); }));
    return Dispatch::handled;
  }
  std::optional<Deferred> work;
  auto deferred = guarded_run([&]() -> Result<json> {
    ASSIGN_OR_RETURN(Deferred body, command->defer(CommandInput{services, call, args, reader}));
    work = std::move(body);
    return json();
  });
  if (!deferred.ok()) {
    settle(*reply, std::move(deferred).take_error());
    return Dispatch::handled;
  }
  try {
    services.tasks.spawn([work = std::move(*work), reply] { settle(*reply, guarded_run(work)); });
  } catch (const std::exception& e) {
    // No task was started, so the call is still unanswered.
    reply->reject(std::string("cannot start the command: ") + e.what());
  }
  return Dispatch::handled;
}

}  // namespace inkmere
