/*
 * Reduces an absolute address to its lower-cased origin and compares that with the application's
 * own; path, query, fragment and user information play no part.
 */
#include "core/config/app_origin.h"

#include "core/base/text.h"

namespace inkmere {

std::string origin_of(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  const auto authority_start = scheme_end + 3;
  auto authority_end = url.find_first_of("/?#", authority_start);
  if (authority_end == std::string_view::npos) authority_end = url.size();
  std::string_view authority = url.substr(authority_start, authority_end - authority_start);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  if (authority.empty()) return {};
  return lower_ascii(url.substr(0, scheme_end)) + "://" + lower_ascii(authority);
}

bool is_app_address(std::string_view url) {
  return origin_of(url) == k_app_origin;
}

}  // namespace inkmere
