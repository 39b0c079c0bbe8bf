// A local event-stream server for the relay benchmark: every connection gets a 200 head and
// `count` small content events, each written with its own send as a streaming server flushes
// them, then "[DONE]" and a close. A request whose path begins with "/batched" (or every request,
// with the argument "batched") gets all the events in one write instead.
//
//   sse_bench_server [count] [batched]   prints "PORT <n>" first; ends when stdin closes
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/loopback.h"

namespace {

using inkmere::testing::send_all;

void serve(int fd, long count, bool batched) {
  std::string request;
  char buffer[8192];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  // The body is small: whatever of it is still unread is left in the socket.
  if (const auto path = request.find(' ');
      path != std::string::npos && request.compare(path + 1, 8, "/batched") == 0)
    batched = true;
  const int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  bool ok = send_all(fd,
                     "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                     "Cache-Control: no-cache\r\nConnection: close\r\n\r\n");
  static const char* const k_pieces[] = {"字", "ab", "，", "word ", "。\\n"};
  std::string pending;
  for (long i = 0; ok && i < count; ++i) {
    pending += R"(data: {"id":"c","choices":[{"index":0,"delta":{"content":")";
    pending += k_pieces[i % 5];
    pending += "\"}}]}\n\n";
    if (!batched) {
      ok = send_all(fd, pending);
      pending.clear();
    }
  }
  if (ok) ok = send_all(fd, pending);
  if (ok) send_all(fd, "data: [DONE]\n\n");
  ::shutdown(fd, SHUT_WR);
  while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20000;
  const bool batched = argc > 2 && std::string(argv[2]) == "batched";
  int port = 0;
  const int listener = inkmere::testing::listen_on_loopback(16, port);
  if (listener < 0) {
    std::perror("listen");
    return 1;
  }
  std::printf("PORT %d\n", port);
  std::fflush(stdout);
  for (;;) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    ::poll(fds, 2, -1);
    if (fds[1].revents != 0) {
      char byte;
      if (::read(STDIN_FILENO, &byte, 1) <= 0) return 0;
    }
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd >= 0) std::thread(serve, fd, count, batched).detach();
  }
}
