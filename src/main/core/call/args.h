// The one reader of command arguments, for the host's own commands and the shell's services.
//
// Every failure is invalid_argument with the text "invalid args `{key}` for command `{command}`:
// {detail}". A required member that is absent has the detail "command {command} missing required
// key {key}"; arguments that came as raw bytes instead of an object have "command {command}
// expected a value for key {key} but the IPC call used a bytes payload". The two dialects differ
// only in the rest:
//   own_command  null is a value like any other, and a member of the wrong kind is described
//                with what was found: "invalid type: integer `5`, expected a string";
//   service      null stands for an absent member, and a member of the wrong kind is only named
//                ("expected a string"): the value itself never shows (it may be a secret).
// A value that an error describes is cut to its first k_described_chars characters and "…"
// (json_text.h), so a wrong 50 MB argument never comes back as a 50 MB error text. Paths (`path`,
// `optional_path`) are strings without a NUL character: a NUL would cut the path where the system
// reads it.
//
//   const Args args("get_project", json, ArgDialect::own_command);
//   ASSIGN_OR_RETURN(std::string id, args.string("id"));
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/result.h"
#include "core/call/call.h"

namespace inkmere {

enum class ArgDialect { own_command, service };

// Reads the members of one call's argument object. Borrows `args`, which must outlive it.
class Args {
 public:
  Args(std::string_view command, const nlohmann::json& args, ArgDialect dialect)
      : m_command(command), m_args(args), m_dialect(dialect) {}

  // A JSON string.
  Result<std::string> string(std::string_view key) const;
  // Absent or null: nothing; else a JSON string.
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  // A JSON string without U+0000 (else "invalid value: a path with a NUL character, expected a
  // path").
  Result<std::string> path(std::string_view key) const;
  // Absent or null: nothing; else as `path`.
  Result<std::optional<std::string>> optional_path(std::string_view key) const;
  // A JSON integer from -2147483648 to 2147483647 ("i32"; out of range: "invalid value: …").
  Result<std::int32_t> i32(std::string_view key) const;
  // Absent or null: `fallback`; else a JSON boolean.
  Result<bool> optional_bool(std::string_view key, bool fallback) const;
  // A JSON array of strings.
  Result<std::vector<std::string>> strings(std::string_view key) const;
  // A JSON array of paths (strings without U+0000).
  Result<std::vector<std::string>> paths(std::string_view key) const;
  // Absent or null: an empty object; else a JSON object. The value is borrowed from the
  // arguments, never copied.
  Result<const nlohmann::json*> optional_object(std::string_view key) const;
  // Any JSON value, borrowed from the arguments.
  Result<const nlohmann::json*> value(std::string_view key) const;
  // Any JSON value, null when absent, borrowed from the arguments. Never fails.
  const nlohmann::json& value_or_null(std::string_view key) const;

  // The host side of the page channel that the member `key` names ("__CHANNEL__:" + id), opened
  // for the calling document. A value of another form, or one the call cannot open, fails: for
  // own commands with "invalid channel value `{value}`, expected a string in the `__CHANNEL__:ID`
  // format"; for services with "expected a channel" or "the channel is not open".
  Result<std::shared_ptr<Channel>> channel(std::string_view key, const CallContext& call) const;

  // A reader of `object` (a member of these arguments) for the same command and dialect.
  Args nested(const nlohmann::json& object) const { return Args(m_command, object, m_dialect); }

  // An argument error with the given detail.
  Error error(std::string_view key, std::string_view detail) const;

 private:
  // The member under `key`, or nullptr when it is absent.
  Result<const nlohmann::json*> member(std::string_view key) const;
  Result<const nlohmann::json*> required(std::string_view key) const;
  // A member of the wrong kind; `wanted` as in "a string".
  Error wrong_kind(std::string_view key, const nlohmann::json& found,
                   std::string_view wanted) const;
  Error nul_in_path(std::string_view key) const;

  std::string_view m_command;
  const nlohmann::json& m_args;
  ArgDialect m_dialect;
};

}  // namespace inkmere
