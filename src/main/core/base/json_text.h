// JSON values as text: the one lossy dump of the host, and the texts that name a value in reader
// errors, in the form the interface receives them: "invalid type: integer `5`, expected a string".
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace inkmere {

// `value` as compact JSON text; a string that is not valid UTF-8 has its bad bytes replaced with
// U+FFFD instead of failing. Every dump of a value that came from outside goes through here.
std::string dump_lossy(const nlohmann::json& value);

// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"abc\"",
// "sequence" for an array, "map" for an object, "byte array" for binary data.
std::string describe_json(const nlohmann::json& value);

// "invalid type: {found}, expected {wanted}".
std::string invalid_type_text(std::string_view found, std::string_view wanted);

// "invalid value: {found}, expected {wanted}".
std::string invalid_value_text(std::string_view found, std::string_view wanted);

}  // namespace inkmere
