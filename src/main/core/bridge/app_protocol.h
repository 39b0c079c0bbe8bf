// Answers the web view's requests for addresses under the application's own origin from the
// embedded asset table, with the content type and the content-security policy as headers.
//
//   ProtocolResponse response = serve_app_request(context, "GET", "sivelo://localhost/canvas");
//   // 200, "text/html; charset=utf-8", the page, its policy in the headers
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/config/app_context.h"

namespace inkmere {

struct ProtocolResponse {
  int status = 200;
  std::string reason = "OK";
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Any thread. A request for another host of the scheme is refused (403), a method other than
// GET or HEAD gets 405, an asset the table cannot resolve 404 with the table's "asset not
// found: " text. HEAD gets the headers of GET and no body.
ProtocolResponse serve_app_request(const AppContext& context, std::string_view method,
                                   std::string_view url);

}  // namespace inkmere
