// Serves the embedded interface over HTTP on loopback, exactly as the shell serves it to the web
// view (same table, fallback, content types and policy header), so that browser tests run
// against the bytes the executable carries.
//
//   asset_server            prints "PORT <n>" on the first line of standard output
//
// One request per connection; GET and HEAD only. Ends when standard input closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "core/config/app_context.h"
#include "support/loopback.h"

namespace {

using inkmere::testing::listen_on_loopback;
using inkmere::testing::send_all;

void handle(int fd, const inkmere::AppContext& context) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  const auto first_space = request.find(' ');
  const auto second_space = request.find(' ', first_space + 1);
  if (first_space == std::string::npos || second_space == std::string::npos) {
    send_all(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  const std::string method = request.substr(0, first_space);
  const std::string path = request.substr(first_space + 1, second_space - first_space - 1);
  if (method != "GET" && method != "HEAD") {
    send_all(fd,
             "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  auto served = context.assets->serve(path);
  if (!served.ok()) {
    const std::string& message = served.error().message();
    send_all(
        fd,
        "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
            std::to_string(message.size()) + "\r\nConnection: close\r\n\r\n" + message);
    return;
  }
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + served->content_type +
                     "\r\nContent-Length: " + std::to_string(served->body.size()) +
                     "\r\nCache-Control: no-store\r\nConnection: close\r\n";
  if (served->key.ends_with(".html"))
    head += "Content-Security-Policy: " + context.policy.policy_for_page(served->script_digests) +
            "\r\n";
  head += "\r\n";
  send_all(fd, head);
  if (method == "GET") send_all(fd, served->body);
}

}  // namespace

int main() {
  auto context = inkmere::build_app_context(inkmere::embedded_asset_table());
  if (!context.ok()) {
    std::fprintf(stderr, "asset_server: %s\n", context.error().message().c_str());
    return 1;
  }
  int port = 0;
  const int listener = listen_on_loopback(64, port);
  if (listener < 0) {
    std::perror("asset_server: listen");
    return 1;
  }
  std::printf("PORT %d\n", port);
  std::fflush(stdout);

  // The parent ends the server by closing our standard input.
  std::thread([] {
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    std::_Exit(0);
  }).detach();

  for (;;) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    std::thread([fd, &ctx = *context] {
      handle(fd, ctx);
      ::close(fd);
    }).detach();
  }
}
