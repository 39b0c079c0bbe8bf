#include "core/bridge/app_protocol.h"

#include "core/config/app_origin.h"

namespace inkmere {
namespace {

ProtocolResponse text_response(int status, std::string reason, std::string body) {
  ProtocolResponse response;
  response.status = status;
  response.reason = std::move(reason);
  response.content_type = "text/plain; charset=utf-8";
  response.body = std::move(body);
  return response;
}

}  // namespace

ProtocolResponse serve_app_request(const AppContext& context, std::string_view method,
                                   std::string_view url) {
  if (!is_app_address(url))
    return text_response(403, "Forbidden",
                         "not an address of the application: " + std::string(url));
  if (method != "GET" && method != "HEAD")
    return text_response(405, "Method Not Allowed", "method not allowed: " + std::string(method));
  if (!context.assets) return text_response(500, "Internal Server Error", "no asset table");

  const auto authority = url.find("://") + 3;
  const auto path_start = url.find_first_of("/?#", authority);
  const std::string_view path =
      path_start == std::string_view::npos ? std::string_view("/") : url.substr(path_start);
  auto served = context.assets->serve(path);
  if (!served.ok()) {
    const int status = served.error().code() == ErrorCode::not_found ? 404 : 500;
    return text_response(status, status == 404 ? "Not Found" : "Internal Server Error",
                         served.error().message());
  }
  ProtocolResponse response;
  response.content_type = std::move(served->content_type);
  response.headers.emplace_back("Content-Security-Policy",
                                context.policy.policy_for_page(served->script_digests));
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  if (method == "GET") response.body = std::move(served->body);
  return response;
}

}  // namespace inkmere
