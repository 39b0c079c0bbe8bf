// Readers of the JSON arguments of the shell's service commands.
//
// Every failure is invalid_argument with the text "invalid args `{key}` for command `{command}`:
// {reason}", the form the page sees for the host's own commands too.
//
//   ASSIGN_OR_RETURN(std::string path, required_string(args, "basename", "path"));
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "result.h"

namespace inkmere {

Error invalid_args(std::string_view command, std::string_view key, std::string_view reason);

// A JSON string under `key`.
Result<std::string> required_string(const nlohmann::json& args, std::string_view command,
                                    std::string_view key);
// Absent or null: nothing; else a JSON string.
Result<std::optional<std::string>> optional_string(const nlohmann::json& args,
                                                   std::string_view command, std::string_view key);
// Absent or null: `fallback`; else a JSON boolean.
Result<bool> optional_bool(const nlohmann::json& args, std::string_view command,
                           std::string_view key, bool fallback);
// A JSON array of strings under `key`.
Result<std::vector<std::string>> required_strings(const nlohmann::json& args,
                                                  std::string_view command, std::string_view key);
// Absent or null: an empty object; else a JSON object.
Result<nlohmann::json> optional_object(const nlohmann::json& args, std::string_view command,
                                       std::string_view key);

}  // namespace inkmere
