/*
 * Looks up one of the host's commands by name, reads its arguments from JSON, runs it and answers
 * the reply with a JSON value or an error text. `Args` does the typed reading, the `to_reply`
 * overloads convert results, and `k_commands` ties each name to its function. Record commands run
 * inside the call; the chat, media and service commands return a `Deferred` that is spawned as a
 * task. Both kinds go through `guarded_run` and then `answer`, so errors and exceptions become
 * rejections. A deferred body outlives the call, so it may hold copies of arguments and pointers
 * to the long-lived services, but not the `Args` reader or the context.
 */
#include "dispatch.h"

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "chat_request.h"
#include "json_describe.h"
#include "media_files.h"
#include "relay.h"
#include "service_launcher.h"
#include "store_commands.h"

namespace inkmere {
namespace {

using json = nlohmann::json;

constexpr std::string_view k_channel_prefix = "__CHANNEL__:";

// The named arguments of one call. Each reader fails with the full argument error text:
// "invalid args `{key}` for command `{command}`: {detail}".
class Args {
 public:
  // Stores a view and a reference and copies neither, so the reader must not outlive the name or
  // the JSON it was built from.
  Args(std::string_view command, const json& args) : m_command(command), m_args(args) {}

  // An explicit null is present but not a string, so it gives a type error, not the missing key
  // error.
  Result<std::string> string(const char* key) const {
    ASSIGN_OR_RETURN(const json* value, required(key));
    if (!value->is_string()) return type_error(key, *value, "a string");
    return value->get<std::string>();
  }

  // An absent key and an explicit null both give an empty `Maybe`, so the update commands cannot
  // tell one from the other. An empty string is a value and is kept.
  Result<Maybe> optional_string(const char* key) const {
    ASSIGN_OR_RETURN(const json* value, optional(key));
    if (value == nullptr || value->is_null()) return Maybe();
    if (!value->is_string()) return type_error(key, *value, "a string");
    return Maybe(value->get<std::string>());
  }

  // Accepts only JSON integers within the 32-bit range: 2147483647 passes, 2147483648 is an
  // invalid value, and 5.0 is a type error because it is stored as a float.
  Result<std::int32_t> i32(const char* key) const {
    ASSIGN_OR_RETURN(const json* value, required(key));
    constexpr std::int64_t k_min = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t k_max = std::numeric_limits<std::int32_t>::max();
    // Must come before the signed branch, since `is_number_integer` is also true for unsigned
    // values. Read as signed, 18446744073709551615 would turn into -1 and pass the range check.
    if (value->is_number_unsigned()) {
      if (value->get<std::uint64_t>() > static_cast<std::uint64_t>(k_max))
        return error(key, invalid_value_text(describe_json(*value), "i32"));
      return static_cast<std::int32_t>(value->get<std::uint64_t>());
    }
    if (value->is_number_integer()) {
      const auto n = value->get<std::int64_t>();
      if (n < k_min || n > k_max)
        return error(key, invalid_value_text(describe_json(*value), "i32"));
      return static_cast<std::int32_t>(n);
    }
    return type_error(key, *value, "i32");
  }

  // Returns a copy of the member whatever its type, null included; checking its shape is left to
  // the caller.
  Result<json> value(const char* key) const {
    ASSIGN_OR_RETURN(const json* value, required(key));
    return *value;
  }

  // The host side of the channel named by `key`.
  Result<std::shared_ptr<Channel>> channel(const char* key, BridgeServices& services) const {
    ASSIGN_OR_RETURN(const json* value, required(key));
    // One error for three failures: not a string, no prefix, or an id that `open_channel` does not
    // accept. Strings are quoted as they are, other values as JSON text.
    const auto bad = [&] {
      const std::string found = value->is_string() ? value->get<std::string>() : value->dump();
      return error(key, "invalid channel value `" + found + "`, expected a string in the `" +
                            std::string(k_channel_prefix) + "ID` format");
    };
    if (!value->is_string()) return bad();
    const std::string& text = value->get_ref<const std::string&>();
    if (!std::string_view(text).starts_with(k_channel_prefix)) return bad();
    // Only the part after the prefix is passed on: "__CHANNEL__:7" opens channel "7".
    auto channel = services.open_channel(std::string_view(text).substr(k_channel_prefix.size()));
    if (!channel) return bad();
    return channel;
  }

  // An argument error with the given detail.
  Error error(const char* key, const std::string& detail) const {
    return invalid_argument("invalid args `" + std::string(key) + "` for command `" +
                            std::string(m_command) + "`: " + detail);
  }

 private:
  Error type_error(const char* key, const json& value, std::string_view wanted) const {
    return error(key, invalid_type_text(describe_json(value), wanted));
  }

  // The member under `key`, or nullptr when it is absent.
  Result<const json*> optional(const char* key) const {
    // Tested before the object check, because a bytes payload is not an object either and would
    // otherwise be reported as a missing key.
    if (m_args.is_binary()) {
      return error(key, "command " + std::string(m_command) + " expected a value for key " + key +
                            " but the IPC call used a bytes payload");
    }
    // Arguments that are not an object are treated as having no members, so optional keys read as
    // absent and required ones as missing.
    if (!m_args.is_object()) return static_cast<const json*>(nullptr);
    const auto it = m_args.find(key);
    // The pointer refers into `m_args` and is valid only as long as that JSON is alive and
    // unchanged.
    return it == m_args.end() ? nullptr : &*it;
  }

  // Fails only when the key is absent. A null member is returned like any other, and the typed
  // readers decide about it.
  Result<const json*> required(const char* key) const {
    ASSIGN_OR_RETURN(const json* value, optional(key));
    if (value == nullptr) {
      return error(key, "command " + std::string(m_command) + " missing required key " + key);
    }
    return value;
  }

  // Appears in the error texts. It is a view, so it needs a name with a long life; the callers
  // here use table entries or a literal.
  std::string_view m_command;
  const json& m_args;
};

// Turns a body's result into the reply value.
json reply_value(std::string text) {
  // The `reply_value` overloads have to be declared before the `to_reply` template. For a type
  // such as `std::string`, argument-dependent lookup searches `std` and would not find one
  // declared later.
  return json(std::move(text));
}
json reply_value(std::optional<Project> project) {
  // An empty optional is a successful answer of null, not an error.
  return project ? record_json(*project) : json(nullptr);
}
template <typename R>
json reply_value(const std::vector<R>& records) {
  // Starts as an array explicitly so that no records give `[]`; a default-constructed value would
  // be sent as null.
  json list = json::array();
  for (const auto& record : records) list.push_back(record_json(record));
  return list;
}

// Passes an error through unchanged and converts a value with the `reply_value` overload for its
// type. A command with a new result type needs a matching overload.
template <typename T>
Result<json> to_reply(Result<T> result) {
  if (!result.ok()) return std::move(result).take_error();
  return reply_value(std::move(result).value());
}
// A command with nothing to return answers `true` on success.
Result<json> to_reply(Status status) {
  if (!status.ok()) return std::move(status).take_error();
  return json(true);
}

// The single place where a finished body reaches the reply. It makes exactly one of the two calls,
// so a body must not answer the reply itself.
void answer(Reply& reply, Result<json> result) {
  if (result.ok()) {
    reply.resolve(std::move(result).value());
  } else {
    reply.reject(result.error().message());
  }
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

// A command either runs inside the call (`run`) or reads what it can inside the call and returns
// the rest of its work (`defer`); an error from either is answered at once.
struct Command {
  // Compared exactly with the requested name and repeated in argument errors.
  std::string_view name;
  // Exactly one of `run` and `defer` is set in each table entry. `invoke_own_command` tests only
  // `run` and calls `defer` without a further check.
  Result<json> (*run)(const CommandContext&, const Args&) = nullptr;
  Result<Deferred> (*defer)(const CommandContext&, const Args&, const json&) = nullptr;
};

// The input goes on as raw JSON, so only its absence is caught here.
Result<json> run_create_project(const CommandContext& c, const Args& a) {
  ASSIGN_OR_RETURN(json input, a.value("input"));
  return to_reply(create_project(c.data, input));
}
Result<json> run_list_projects(const CommandContext& c, const Args&) {
  return to_reply(list_projects(c.data));
}
Result<json> run_get_project(const CommandContext& c, const Args& a) {
  ASSIGN_OR_RETURN(std::string id, a.string("id"));
  return to_reply(get_project(c.data, id));
}
// Arguments are read in order and the first failure ends the call, so a bad `id` is reported
// before a bad `name`. Omitted fields reach `update_project` as empty `Maybe` values.
Result<json> run_update_project(const CommandContext& c, const Args& a) {
  ASSIGN_OR_RETURN(std::string id, a.string("id"));
  ASSIGN_OR_RETURN(Maybe name, a.optional_string("name"));
  ASSIGN_OR_RETURN(Maybe settings, a.optional_string("settings"));
  return to_reply(update_project(c.data, id, name, settings));
}
Result<json> run_delete_project(const CommandContext& c, const Args& a) {
  ASSIGN_OR_RETURN(std::string id, a.string("id"));
  return to_reply(delete_project(c.data, id));
}
// All three strings are required, but an empty one is accepted here, so a chapter without text
// must send `content` as "".
Result<json> run_create_chapter(const CommandContext& c, const Args& a) {
  ASSIGN_OR_RETURN(std::string project_id, a.string("projectId"));
  ASSIGN_OR_RETURN(std::string title, a.string("title"));
  ASSIGN_OR_RETURN(std::string content, a.string("content"));
  return to_reply(create_chapter(c.data, project_id, title, content));
}
Result<json> run_get_chapters(const CommandContext& c, const Args& a) {
  ASSIGN_OR_RETURN(std::string project_id, a.string("projectId"));
  return to_reply(get_chapters(c.data, project_id));
}
// Only `id` is required. Each of the other fields may be left out or null, and both reach
// `update_chapter` as an empty `Maybe`.
Result<json> run_update_chapter(const CommandContext& c, const Args& a) {
  ASSIGN_OR_RETURN(std::string id, a.string("id"));
  ASSIGN_OR_RETURN(Maybe title, a.optional_string("title"));
  ASSIGN_OR_RETURN(Maybe content, a.optional_string("content"));
  ASSIGN_OR_RETURN(Maybe summary, a.optional_string("summary"));
  return to_reply(update_chapter(c.data, id, title, content, summary));
}
Result<json> run_delete_chapter(const CommandContext& c, const Args& a) {
  ASSIGN_OR_RETURN(std::string id, a.string("id"));
  return to_reply(delete_chapter(c.data, id));
}
Result<json> run_create_scene(const CommandContext& c, const Args& a) {
  ASSIGN_OR_RETURN(std::string chapter_id, a.string("chapterId"));
  ASSIGN_OR_RETURN(std::string content, a.string("content"));
  ASSIGN_OR_RETURN(std::string location, a.string("location"));
  ASSIGN_OR_RETURN(std::string time_of_day, a.string("timeOfDay"));
  return to_reply(create_scene(c.data, chapter_id, content, location, time_of_day));
}
Result<json> run_get_scenes(const CommandContext& c, const Args& a) {
  ASSIGN_OR_RETURN(std::string chapter_id, a.string("chapterId"));
  return to_reply(get_scenes(c.data, chapter_id));
}
Result<json> run_update_scene(const CommandContext& c, const Args& a) {
  ASSIGN_OR_RETURN(std::string id, a.string("id"));
  ASSIGN_OR_RETURN(Maybe location, a.optional_string("location"));
  ASSIGN_OR_RETURN(Maybe content, a.optional_string("content"));
  return to_reply(update_scene(c.data, id, location, content));
}
Result<json> run_delete_scene(const CommandContext& c, const Args& a) {
  ASSIGN_OR_RETURN(std::string id, a.string("id"));
  return to_reply(delete_scene(c.data, id));
}
Result<json> run_create_shot(const CommandContext& c, const Args& a) {
  // Filled field by field and handed over only when every read succeeded, so a failed argument
  // never leads to a partly filled shot being created.
  NewShot shot;
  ASSIGN_OR_RETURN(shot.scene_id, a.string("sceneId"));
  ASSIGN_OR_RETURN(shot.description, a.string("description"));
  ASSIGN_OR_RETURN(shot.shot_type, a.string("shotType"));
  ASSIGN_OR_RETURN(shot.angle, a.string("angle"));
  // The one numeric argument among the record commands; a fraction or a value outside 32 bits is
  // refused here.
  ASSIGN_OR_RETURN(shot.duration, a.i32("duration"));
  ASSIGN_OR_RETURN(shot.dialogue, a.string("dialogue"));
  ASSIGN_OR_RETURN(shot.visual_notes, a.string("visualNotes"));
  return to_reply(create_shot(c.data, shot));
}
Result<json> run_get_shots(const CommandContext& c, const Args& a) {
  ASSIGN_OR_RETURN(std::string scene_id, a.string("sceneId"));
  return to_reply(get_shots(c.data, scene_id));
}
Result<json> run_update_shot(const CommandContext& c, const Args& a) {
  ASSIGN_OR_RETURN(std::string id, a.string("id"));
  ASSIGN_OR_RETURN(Maybe description, a.optional_string("description"));
  ASSIGN_OR_RETURN(Maybe shot_type, a.optional_string("shotType"));
  ASSIGN_OR_RETURN(Maybe visual_notes, a.optional_string("visualNotes"));
  return to_reply(update_shot(c.data, id, description, shot_type, visual_notes));
}
Result<json> run_delete_shot(const CommandContext& c, const Args& a) {
  ASSIGN_OR_RETURN(std::string id, a.string("id"));
  return to_reply(delete_shot(c.data, id));
}

// `stream_chat` reads its arguments in the task too: `onChunk` first, then `request`.
Result<Deferred> defer_stream_chat(const CommandContext& c, const Args&, const json& args) {
  // Points at the service object itself, not at `c`, because the context may be gone when the task
  // runs while the services outlive every call.
  BridgeServices* services = &c.services;
  // `args` is copied into the closure since the caller's JSON need not survive the call. Nothing
  // is read yet, so a bad argument is answered from the task, not at once.
  return Deferred([services, args]() -> Result<json> {
    // A new reader is built over the closure's own copy; the one passed to this function refers to
    // the caller's JSON.
    const Args a("stream_chat", args);
    ASSIGN_OR_RETURN(std::shared_ptr<Channel> channel, a.channel("onChunk", *services));
    ASSIGN_OR_RETURN(json value, a.value("request"));
    auto request = read_chat_request(value);
    // Wraps the parser's message as an argument error, so it reads like the errors from `Args`:
    // "invalid args `request` for command `stream_chat`: ...".
    if (!request.ok()) return a.error("request", request.error().message());
    return to_reply(stream_chat(*request, *channel));
  });
}

// The media and service commands read their arguments inside the call and run their bodies as
// tasks, so a slow body (a wait for the service, a search of many folders) never blocks the
// thread that delivers calls.
Result<Deferred> defer_save_media_file(const CommandContext&, const Args& a, const json&) {
  ASSIGN_OR_RETURN(std::string dir, a.string("dir"));
  ASSIGN_OR_RETURN(std::string subdir, a.string("subdir"));
  ASSIGN_OR_RETURN(std::string data, a.string("data"));
  // The strings are moved into the closure, which avoids another copy of `data` and leaves the
  // task independent of the caller's JSON.
  return Deferred([dir = std::move(dir), subdir = std::move(subdir), data = std::move(data)] {
    return to_reply(save_media_file(dir, subdir, data));
  });
}
Result<Deferred> defer_read_file_base64(const CommandContext&, const Args& a, const json&) {
  ASSIGN_OR_RETURN(std::string path, a.string("path"));
  return Deferred([path = std::move(path)] { return to_reply(read_file_base64(path)); });
}
Result<Deferred> defer_resolve_media_file(const CommandContext& c, const Args& a, const json&) {
  ASSIGN_OR_RETURN(std::string path, a.string("path"));
  ASSIGN_OR_RETURN(std::string storage_dir, a.string("storageDir"));
  // `c.app` refers to an object that outlives every call, so a pointer to it is enough; capturing
  // `c` by reference would dangle once the call returns.
  const AppHandle* app = &c.app;
  return Deferred([app, path = std::move(path), storage_dir = std::move(storage_dir)] {
    return to_reply(resolve_media_file(*app, path, storage_dir));
  });
}
Result<Deferred> defer_start_k4_service(const CommandContext& c, const Args& a, const json&) {
  ASSIGN_OR_RETURN(Maybe comfy_dir, a.optional_string("comfyDir"));
  const AppHandle* app = &c.app;
  // Only the pointer is taken here. The state is used later on the task, possibly while record
  // commands use the same `AppData` on the calling thread.
  AppData* state = &c.data;
  return Deferred([app, state, comfy_dir = std::move(comfy_dir)] {
    return to_reply(start_k4_service(*app, *state, comfy_dir));
  });
}
Result<Deferred> defer_stop_k4_service(const CommandContext& c, const Args&, const json&) {
  AppData* state = &c.data;
  return Deferred([state] { return to_reply(stop_k4_service(*state)); });
}
Result<Deferred> defer_read_k4_workflow_template(const CommandContext& c, const Args& a,
                                                 const json&) {
  ASSIGN_OR_RETURN(Maybe comfy_dir, a.optional_string("comfyDir"));
  const AppHandle* app = &c.app;
  return Deferred([app, comfy_dir = std::move(comfy_dir)] {
    return to_reply(read_k4_workflow_template(*app, comfy_dir));
  });
}

// Commands that run inside the call fill the second place; deferred ones put `nullptr` there and
// their function third. Keep the array size equal to the number of entries: a larger size
// compiles, but adds entries with an empty name and no function, which an empty command name would
// match.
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

// Finds the command, then either answers before returning or spawns a task that will. Once a name
// has matched the result is `handled`, even if the call was rejected, so the caller must not
// answer it again.
Dispatch invoke_own_command(const CommandContext& context, std::string_view name,
                            const nlohmann::json& args, std::shared_ptr<Reply> reply) {
  const Command* command = nullptr;
  // The loop does not stop at a match, so a duplicate name would select the later entry; the names
  // in the table are distinct.
  for (const auto& candidate : k_commands)
    if (candidate.name == name) command = &candidate;
  if (command == nullptr) return Dispatch::not_handled;

  // Refers to the caller's `args` and is valid only during this call, which is why the `defer`
  // functions copy what their bodies need.
  const Args reader(command->name, args);
  if (command->run) {
    answer(*reply, guarded_run([&] { return command->run(context, reader); }));
    return Dispatch::handled;
  }
  // Carries the body out of the guarded lambda, whose result type has room only for JSON. It is
  // set whenever `deferred` is ok, so it can be dereferenced below.
  std::optional<Deferred> work;
  // Reading the arguments is guarded as well, so an exception here rejects the reply instead of
  // leaving this function.
  auto deferred = guarded_run([&]() -> Result<json> {
    ASSIGN_OR_RETURN(Deferred body, command->defer(context, reader, args));
    work = std::move(body);
    // A placeholder that only signals success; it is never sent.
    return json();
  });
  if (!deferred.ok()) {
    reply->reject(deferred.error().message());
    return Dispatch::handled;
  }
  try {
    context.services.tasks().spawn(
        [work = std::move(*work), reply] { answer(*reply, guarded_run(work)); });
  } catch (const std::exception& e) {
    // No task was started, so the call is still unanswered.
    reply->reject(std::string("cannot start the command: ") + e.what());
  }
  return Dispatch::handled;
}

}  // namespace inkmere
