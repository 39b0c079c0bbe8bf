/*
 * Builds the content-security policy from its JSON settings and prints it as header text. Parsing
 * first collects and checks the configured origins, then copies the directives in order, replacing
 * placeholder sources with those origins. The resulting record holds only finished sources, so
 * printing merely joins them and adds the page's script digests.
 */
#include "core/config/csp.h"

#include "core/config/config_reader.h"

namespace inkmere {
namespace {

constexpr std::string_view k_providers_placeholder = "{providers}";
constexpr std::string_view k_cdn_placeholder = "{cdn}";

// An https origin: scheme, host, optional port, and nothing after it.
bool is_https_origin(std::string_view origin) {
  constexpr std::string_view scheme = "https://";
  if (origin.substr(0, scheme.size()) != scheme) return false;
  const auto host = origin.substr(scheme.size());
  if (host.empty()) return false;
  // Blanks, semicolons, slashes and capitals are refused, so an origin can neither carry a path
  // nor begin another source or directive when the policy is joined.
  for (char c : host) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string ContentSecurityPolicy::to_string() const {
  return policy_for_page({});
}

std::string ContentSecurityPolicy::policy_for_page(
    const std::vector<std::string>& script_digests) const {
  std::string out;
  for (const auto& directive : directives) {
    if (!out.empty()) out += "; ";
    out += directive.name;
    for (const auto& source : directive.sources) {
      out += ' ';
      out += source;
    }
    // Digests go only to the directive with exactly this name; a policy without it is printed
    // without them. For example, "script-src 'self'" and one digest give "script-src 'self'
    // 'sha256-…'".
    if (directive.name == "script-src") {
      for (const auto& digest : script_digests) {
        out += ' ';
        out += digest;
      }
    }
  }
  return out;
}

Result<ContentSecurityPolicy> parse_content_security_policy(std::string_view json_text) {
  ASSIGN_OR_RETURN(nlohmann::json root, config::parse_json_text(json_text, "csp.json"));
  const std::string path = "csp";

  // The origins must be read before the directives, whose placeholders expand into them.
  std::vector<std::string> providers;
  ASSIGN_OR_RETURN(const nlohmann::json* origins,
                   config::read_array(root, "providerOrigins", path));
  for (const auto& entry : *origins) {
    ASSIGN_OR_RETURN(std::string origin,
                     config::read_string(entry, "origin", path + ".providerOrigins"));
    if (!is_https_origin(origin))
      return invalid_argument("provider origin is not an https origin: " + origin);
    providers.push_back(std::move(origin));
  }
  ASSIGN_OR_RETURN(std::string cdn, config::read_string(root, "cdnOrigin", path));
  if (!is_https_origin(cdn)) return invalid_argument("cdn origin is not an https origin: " + cdn);

  ContentSecurityPolicy policy;
  ASSIGN_OR_RETURN(const nlohmann::json* directives, config::read_array(root, "directives", path));
  for (const auto& d : *directives) {
    CspDirective directive;
    ASSIGN_OR_RETURN(directive.name, config::read_string(d, "name", path + ".directives"));
    ASSIGN_OR_RETURN(const nlohmann::json* sources,
                     config::read_array(d, "sources", path + ".directives"));
    for (const auto& s : *sources) {
      if (!s.is_string()) return invalid_argument(directive.name + " holds a non-string source");
      const auto source = s.get<std::string>();
      // A placeholder must be the whole source; "{cdn}/lib" would be kept literally. One
      // "{providers}" becomes as many sources as there are providers, or none if the list is
      // empty.
      if (source == k_providers_placeholder) {
        directive.sources.insert(directive.sources.end(), providers.begin(), providers.end());
      } else if (source == k_cdn_placeholder) {
        directive.sources.push_back(cdn);
      } else {
        directive.sources.push_back(source);
      }
    }
    // Directives keep the order of the text, and that order reappears in the printed policy.
    policy.directives.push_back(std::move(directive));
  }
  return policy;
}

}  // namespace inkmere
