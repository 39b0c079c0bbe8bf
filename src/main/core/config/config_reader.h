// Small helpers for reading the embedded configuration texts with exact, member-naming errors.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace inkmere::config {

Result<nlohmann::json> parse_json_text(std::string_view text, std::string_view what);

// The member `key` of `object` as the given kind; the error names `path` + "." + key.
Result<std::string> read_string(const nlohmann::json& object, std::string_view key,
                                std::string_view path);
Result<int> read_int(const nlohmann::json& object, std::string_view key, std::string_view path);
Result<const nlohmann::json*> read_array(const nlohmann::json& object, std::string_view key,
                                         std::string_view path);
Result<const nlohmann::json*> read_object(const nlohmann::json& object, std::string_view key,
                                          std::string_view path);

}  // namespace inkmere::config
