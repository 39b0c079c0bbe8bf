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
  json& args;
  const Args& read;
  std::shared_ptr<Reply> reply;
};

// A command runs over the store on the store's worker (`run`: the record commands, arguments
// read there too), reads what it can inside the call and returns the rest of its work for a task
// (`defer`), or starts work that answers the call itself (`start`). An error from reading inside
// the call is answered at once.
struct Command {
  std::string_view name;
  Result<json> (*run)(ProjectStore&, const Args&) = nullptr;
  Result<Deferred> (*defer)(const CommandInput&) = nullptr;
  Status (*start)(const CommandInput&) = nullptr;
};

Result<json> run_create_project(ProjectStore& store, const Args& a) {
  ASSIGN_OR_RETURN(const json* input, a.value("input"));
  return to_reply(create_project(store, *input));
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

// `stream_chat` reads `onChunk` first, then `request`, and runs on the relay's loop, which
// answers the call.
Status start_stream_chat(const CommandInput& in) {
  ASSIGN_OR_RETURN(std::shared_ptr<Channel> channel, in.read.channel("onChunk", in.call));
  RETURN_IF_ERROR(in.read.value("request"));
  // The request's texts and extra body are moved out of the arguments, not copied.
  auto request = read_chat_request(std::move(in.args.at("request")));
  if (!request.ok()) return in.read.error("request", request.error().message());
  in.services.relay.start(std::move(request).value(), std::move(channel), RelayOptions{},
                          [reply = in.reply](Result<std::string> answer) {
                            settle(*reply, to_reply(std::move(answer)));
                          });
  return Ok{};
}

// The media and service commands read their arguments inside the call and run their bodies as
// tasks, so a slow body (a wait for the service, a search of many folders) never blocks the
// thread that delivers calls.
Result<Deferred> defer_save_media_file(const CommandInput& in) {
  ASSIGN_OR_RETURN(std::string dir, in.read.path("dir"));
  ASSIGN_OR_RETURN(std::string subdir, in.read.string("subdir"));
  ASSIGN_OR_RETURN(std::string data, in.read.string("data"));
  return Deferred([dir = std::move(dir), subdir = std::move(subdir), data = std::move(data)] {
    return to_reply(save_media_file(dir, subdir, data));
  });
}
Result<Deferred> defer_read_file_base64(const CommandInput& in) {
  ASSIGN_OR_RETURN(std::string path, in.read.path("path"));
  return Deferred([path = std::move(path)] { return to_reply(read_file_base64(path)); });
}
Result<Deferred> defer_resolve_media_file(const CommandInput& in) {
  ASSIGN_OR_RETURN(std::string path, in.read.path("path"));
  ASSIGN_OR_RETURN(std::string storage_dir, in.read.path("storageDir"));
  const AppHandle* app = &in.services.app;
  return Deferred([app, path = std::move(path), storage_dir = std::move(storage_dir)] {
    return to_reply(resolve_media_file(*app, path, storage_dir));
  });
}
Result<Deferred> defer_start_k4_service(const CommandInput& in) {
  ASSIGN_OR_RETURN(Maybe comfy_dir, in.read.optional_path("comfyDir"));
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
  ASSIGN_OR_RETURN(Maybe comfy_dir, in.read.optional_path("comfyDir"));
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
    {"stream_chat", nullptr, nullptr, start_stream_chat},
    {"save_media_file", nullptr, defer_save_media_file},
    {"read_file_base64", nullptr, defer_read_file_base64},
    {"resolve_media_file", nullptr, defer_resolve_media_file},
    {"start_k4_service", nullptr, defer_start_k4_service},
    {"stop_k4_service", nullptr, defer_stop_k4_service},
    {"read_k4_workflow_template", nullptr, defer_read_k4_workflow_template},
}};

// Answers `reply` with the error when `start` throws: no task was started, so the call is still
// unanswered.
void start_or_reject(Reply& reply, const std::function<void()>& start) {
  try {
    start();
  } catch (const std::exception& e) {
    reply.reject(std::string("cannot start the command: ") + e.what());
  }
}

}  // namespace

Dispatch invoke_own_command(const CommandServices& services, const CallContext& call,
                            std::string_view name, nlohmann::json&& args,
                            std::shared_ptr<Reply> reply) {
  const Command* command = nullptr;
  for (const auto& candidate : k_commands)
    if (candidate.name == name) command = &candidate;
  if (command == nullptr) return Dispatch::not_handled;

  if (command->run) {
    start_or_reject(*reply, [&] {
      services.store_worker.spawn(
          [&store = services.store, command, args = std::move(args), reply] {
            const Args reader(command->name, args, ArgDialect::own_command);
            settle(*reply, guarded_run([&] { return command->run(store, reader); }));
          });
    });
    return Dispatch::handled;
  }

  const Args reader(command->name, args, ArgDialect::own_command);
  const CommandInput input{services, call, args, reader, reply};
  if (command->start) {
    Result<json> started = guarded_run([&]() -> Result<json> {
      RETURN_IF_ERROR(command->start(input));
      return json();
    });
    if (!started.ok()) settle(*reply, std::move(started).take_error());
    return Dispatch::handled;
  }
  std::optional<Deferred> work;
  auto deferred = guarded_run([&]() -> Result<json> {
    ASSIGN_OR_RETURN(Deferred body, command->defer(input));
    work = std::move(body);
    return json();
  });
  if (!deferred.ok()) {
    settle(*reply, std::move(deferred).take_error());
    return Dispatch::handled;
  }
  start_or_reject(*reply, [&] {
    services.tasks.spawn([work = std::move(*work), reply] { settle(*reply, guarded_run(work)); });
  });
  return Dispatch::handled;
}

}  // namespace inkmere
