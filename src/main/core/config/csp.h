// The content-security policy sent with every page of the embedded interface.
//
// The directives and their sources come from config/csp.json; provider API origins and the
// content-delivery origin are settings there. The shell adds the script digests of the served
// page to `script-src` (see `policy_for_page`).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"

namespace inkmere {

struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};

struct ContentSecurityPolicy {
  std::vector<CspDirective> directives;

  // The policy text: each directive as its name and its sources separated by blanks, directives
  // joined by "; ".
  std::string to_string() const;

  // The policy for one page: `script_digests` (source expressions such as "'sha256-…'") are
  // appended to `script-src`. With no digests this equals `to_string()`.
  std::string policy_for_page(const std::vector<std::string>& script_digests) const;
};

// Reads config/csp.json, expanding "{providers}" into the provider origins in their listed order
// and "{cdn}" into the content-delivery origin. Every origin must be an https origin without a
// path.
Result<ContentSecurityPolicy> parse_content_security_policy(std::string_view json_text);

}  // namespace inkmere
