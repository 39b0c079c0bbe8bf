// JSON values as text: the one lossy dump of the host, and the texts that name a value in reader
// errors, in the form the interface receives them: "invalid type: integer `5`, expected a string".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace inkmere {

// `value` as compact JSON text; a string that is not valid UTF-8 has its bad bytes replaced with
// U+FFFD instead of failing. Every dump of a value that came from outside goes through here.
std::string dump_lossy(const nlohmann::json& value);

// The most characters of a string that a description shows; a longer one is cut there and ends
// in "…" ("string \"abcd…\""), so a wrong 50 MB argument never becomes a 50 MB error text.
inline constexpr std::size_t k_described_chars = 64;

// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"abc\"",
// "sequence" for an array, "map" for an object, "byte array" for binary data.
std::string describe_json(const nlohmann::json& value);

// A value as an error text shows it: a string as it is, anything else as compact JSON; either
// cut to k_described_chars characters and "…".
std::string shown_json(const nlohmann::json& value);

// True when the JSON text nests arrays and objects more than `limit` levels deep. Reads the text
// once, without recursion, whatever its depth; it need not be valid JSON.
bool json_nesting_exceeds(std::string_view text, std::size_t limit);

// "invalid type: {found}, expected {wanted}".
std::string invalid_type_text(std::string_view found, std::string_view wanted);

// "invalid value: {found}, expected {wanted}".
std::string invalid_value_text(std::string_view found, std::string_view wanted);

}  // namespace inkmere
