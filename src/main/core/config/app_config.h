// The compiled-in application configuration: identity, package information and the one window.
//
// The values come from config/app.json, which the build embeds as text; `parse_app_config` turns
// that text into this record once, while the application context is built. Nothing of it is read
// from a file or the command line at run time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"

namespace inkmere {

struct SemanticVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;

  std::string to_string() const;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// Parses "MAJOR.MINOR.PATCH" (no pre-release or build suffix); each part is a number without
// leading zeros.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

// The label of the one window the host opens, in the configuration and in every call's source.
inline constexpr std::string_view k_main_window_label = "main";

struct WindowConfig {
  std::string label;
  std::string url;  // an address inside the embedded interface
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  // Every other setting keeps the shell's default: resizable, maximizable, decorated, visible,
  // not centred, no maximum size.
  bool resizable = true;
  bool maximizable = true;
  bool drag_drop_enabled = true;
};

struct PackageInfo {
  std::string name;  // the product name the shell reports
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string crate_name;  // the host's package name
};

struct AppConfig {
  std::string identifier;
  std::string product_name;
  SemanticVersion version;
  std::vector<WindowConfig> windows;
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  PackageInfo package;

  // The window with the given label, or nullptr.
  const WindowConfig* window(std::string_view label) const;
};

// Reads the configuration text. Any missing or mistyped member is an error naming it.
Result<AppConfig> parse_app_config(std::string_view json_text);

}  // namespace inkmere
