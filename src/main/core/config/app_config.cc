/*
 * Turns the embedded application JSON into an AppConfig, stopping at the first member that is
 * missing, mistyped or malformed. parse_app_config parses the whole text once, then walks it from
 * the top level down into windows, build, bundle and package, passing along a path such as
 * "app.windows[0]" so that an error says where it arose. Versions are split into three parts that
 * are checked one by one, and windows are read by a helper that knows only their required members.
 * The finished record owns copies of its texts and keeps nothing of the parsed document.
 */
#include "core/config/app_config.h"

#include <charconv>

#include "core/config/config_reader.h"

namespace inkmere {
namespace {

// Converts one part of a version: "0" and "10" pass, while "", "01", "-1" and "1a" are refused.
Result<int> parse_version_part(std::string_view part) {
  // The digit test comes first because from_chars alone would take a minus sign and would stop
  // quietly at a trailing letter.
  const bool digits_only =
      !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
  if (!digits_only || (part.size() > 1 && part.front() == '0'))
    return invalid_argument("invalid version part \"" + std::string(part) + "\"");
  int value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // A run of digits can still be too large for an int: 2147483648 ends here with an out-of-range
  // code.
  if (ec != std::errc{} || end != part.data() + part.size())
    return invalid_argument("invalid version part \"" + std::string(part) + "\"");
  return value;
}

// Reads the seven required members of a window. The flags of WindowConfig are not looked up, so
// they keep their defaults even if the text sets them.
Result<WindowConfig> parse_window(const nlohmann::json& w, const std::string& path) {
  WindowConfig window;
  ASSIGN_OR_RETURN(window.label, config::read_string(w, "label", path));
  ASSIGN_OR_RETURN(window.url, config::read_string(w, "url", path));
  ASSIGN_OR_RETURN(window.title, config::read_string(w, "title", path));
  ASSIGN_OR_RETURN(window.width, config::read_int(w, "width", path));
  ASSIGN_OR_RETURN(window.height, config::read_int(w, "height", path));
  ASSIGN_OR_RETURN(window.min_width, config::read_int(w, "minWidth", path));
  ASSIGN_OR_RETURN(window.min_height, config::read_int(w, "minHeight", path));
  return window;
}

}  // namespace

std::string SemanticVersion::to_string() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  const auto first = text.find('.');
  // With no first dot the search is not repeated and npos carries over, so the one check below
  // covers both "1" and "1.2".
  const auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos)
    return invalid_argument("invalid version \"" + std::string(text) + "\"");
  SemanticVersion v;
  ASSIGN_OR_RETURN(v.major, parse_version_part(text.substr(0, first)));
  ASSIGN_OR_RETURN(v.minor, parse_version_part(text.substr(first + 1, second - first - 1)));
  ASSIGN_OR_RETURN(v.patch, parse_version_part(text.substr(second + 1)));
  return v;
}

// The pointer refers into `windows` and holds only while that vector is unchanged. If two windows
// share a label, the first is returned.
const WindowConfig* AppConfig::window(std::string_view label) const {
  for (const auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

Result<AppConfig> parse_app_config(std::string_view json_text) {
  ASSIGN_OR_RETURN(nlohmann::json root, config::parse_json_text(json_text, "app.json"));
  const std::string path = "app";
  AppConfig config;
  ASSIGN_OR_RETURN(config.identifier, config::read_string(root, "identifier", path));
  ASSIGN_OR_RETURN(config.product_name, config::read_string(root, "productName", path));
  ASSIGN_OR_RETURN(std::string version_text, config::read_string(root, "version", path));
  ASSIGN_OR_RETURN(config.version, parse_semantic_version(version_text));

  // This pointer and the ones below refer into `root`, which therefore has to stay alive and
  // unmodified until the function returns.
  ASSIGN_OR_RETURN(const nlohmann::json* windows, config::read_array(root, "windows", path));
  for (std::size_t i = 0; i < windows->size(); ++i) {
    ASSIGN_OR_RETURN(WindowConfig w,
                     parse_window((*windows)[i], path + ".windows[" + std::to_string(i) + "]"));
    config.windows.push_back(std::move(w));
  }

  ASSIGN_OR_RETURN(const nlohmann::json* build, config::read_object(root, "build", path));
  ASSIGN_OR_RETURN(config.dev_url, config::read_string(*build, "devUrl", path + ".build"));
  // The prefix test is case-sensitive and looks at the scheme alone; "localhost:3000" without a
  // scheme is refused.
  if (config.dev_url.rfind("http://", 0) != 0 && config.dev_url.rfind("https://", 0) != 0)
    return invalid_argument("invalid development address \"" + config.dev_url + "\"");
  ASSIGN_OR_RETURN(config.frontend_dist,
                   config::read_string(*build, "frontendDist", path + ".build"));

  ASSIGN_OR_RETURN(const nlohmann::json* bundle, config::read_object(root, "bundle", path));
  ASSIGN_OR_RETURN(const nlohmann::json* icons,
                   config::read_array(*bundle, "icon", path + ".bundle"));
  for (const auto& icon : *icons) {
    if (!icon.is_string()) return invalid_argument(path + ".bundle.icon holds a non-string");
    config.bundle_icons.push_back(icon.get<std::string>());
  }

  ASSIGN_OR_RETURN(const nlohmann::json* package, config::read_object(root, "package", path));
  // Name and version are copied from the top level, so the package record cannot disagree with
  // them; the "name" member of "package" goes to crate_name instead.
  config.package.name = config.product_name;
  config.package.version = config.version;
  ASSIGN_OR_RETURN(config.package.crate_name,
                   config::read_string(*package, "name", path + ".package"));
  ASSIGN_OR_RETURN(config.package.description,
                   config::read_string(*package, "description", path + ".package"));
  ASSIGN_OR_RETURN(config.package.authors,
                   config::read_string(*package, "authors", path + ".package"));
  return config;
}

}  // namespace inkmere
