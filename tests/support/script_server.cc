/*
 * Plays scripted byte sequences to HTTP clients over loopback sockets. One acceptor thread numbers
 * the connections and starts a worker for each, which reads the request, records it and then runs
 * the steps of its script. The workers share the request list under a mutex and the counters as
 * atomics. A pipe carries the stop signal that the destructor gives before it joins the threads.
 */
#include "script_server.h"

#include "loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace inkmere::testing {

Step send(std::string bytes) {
  return {Step::Kind::send, std::move(bytes), {}};
}
Step pause(std::chrono::milliseconds duration) {
  return {Step::Kind::pause, {}, duration};
}
Step stall() {
  return {Step::Kind::stall, {}, {}};
}
Step close_connection() {
  return {Step::Kind::close, {}, {}};
}
Step reset_connection() {
  return {Step::Kind::reset, {}, {}};
}

namespace {

// Lowercases a copy of the head so that the header's case does not matter. The search starts at
// the line break, so a longer name that merely ends in content-length does not match. A head
// without the header means no body.
std::size_t content_length(const std::string& head) {
  std::string lower = head;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto pos = lower.find("\r\ncontent-length:");
  if (pos == std::string::npos) return 0;
  // 17 is the length of the searched text, line break and colon included; stoul skips the blank
  // after it and stops at the line end.
  return std::stoul(lower.substr(pos + 17));
}

std::string read_request(int fd) {
  std::string data;
  char buffer[8192];
  std::size_t head_end = std::string::npos;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // If the peer closes early, whatever arrived is returned and still gets recorded.
    if (n <= 0) return data;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  // The substring keeps the last header's line break, and 4 covers the blank line: a head ending
  // at 50 with a 10-byte body gives 64.
  const std::size_t total = head_end + 4 + content_length(data.substr(0, head_end + 2));
  while (data.size() < total) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return data;
}

}  // namespace

ScriptServer::ScriptServer(std::vector<Script> scripts) : m_scripts(std::move(scripts)) {
  // Keeps at least one script, since serve() subtracts 1 from the size to find the last; an empty
  // script sends nothing and ends the connection.
  if (m_scripts.empty()) m_scripts.emplace_back();
  if (::pipe(m_stop_pipe) != 0) throw std::runtime_error("pipe failed");
  int port = 0;
  m_listen_fd = testing::listen_on_loopback(64, port);
  if (m_listen_fd < 0) throw std::runtime_error("cannot listen on loopback");
  m_port = port;
  // Started last, because the loop uses the listening socket and the pipe at once.
  m_acceptor = std::thread([this] { accept_loop(); });
}

ScriptServer::~ScriptServer() {
  // Nobody reads this byte, so the pipe stays readable and wakes every thread that polls it, not
  // just the first.
  const char byte = 1;
  (void)!::write(m_stop_pipe[1], &byte, 1);
  // Joined before the workers, because only the acceptor adds to m_workers; afterwards the list
  // can be walked without a lock.
  m_acceptor.join();
  for (auto& worker : m_workers) worker.join();
  ::close(m_listen_fd);
  ::close(m_stop_pipe[0]);
  ::close(m_stop_pipe[1]);
}

std::string ScriptServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

bool ScriptServer::wait_ended_by_client(std::size_t count, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (m_ended_by_client.load() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::vector<std::string> ScriptServer::requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

void ScriptServer::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{m_listen_fd, POLLIN, 0}, {m_stop_pipe[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // Checked before the listening socket, so a stop wins over a waiting connection.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept(m_listen_fd, nullptr, nullptr);
    if (fd < 0) continue;
    // Numbered here rather than in the worker, so indexes follow the accept order.
    const std::size_t index = m_connections.fetch_add(1);
    m_workers.emplace_back([this, fd, index] { serve(fd, index); });
    pthread_setname_np(m_workers.back().native_handle(), "script-server");
  }
}

bool ScriptServer::wait_stop_or_peer_close(int fd, std::chrono::milliseconds limit,
                                           bool* peer_closed) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A negative limit means no deadline, so the remaining time is then ignored.
    if (limit.count() >= 0 && left.count() <= 0) return false;
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_stop_pipe[0], POLLIN, 0}};
    ::poll(fds, 2, limit.count() >= 0 ? static_cast<int>(left.count()) : -1);
    // A stop returns true but leaves `peer_closed` untouched, which lets callers tell it from a
    // client's close.
    if (fds[1].revents != 0) return true;
    if (fds[0].revents != 0) {
      char buffer[512];
      // Readable can mean data or a close: data is discarded and the wait goes on with the time
      // left, while 0 or an error counts as the peer having gone.
      if (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0) {
        if (peer_closed) *peer_closed = true;
        return true;
      }
    }
  }
}

void ScriptServer::serve(int fd, std::size_t index) {
  // Turns off Nagle's delay, so small pieces are not held back to be merged with later ones.
  const int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  std::string request = read_request(fd);
  {
    std::lock_guard lock(m_mutex);
    m_requests.push_back(std::move(request));
  }
  // With two scripts, connections 0, 1 and 2 play scripts 0, 1 and 1.
  const Script& script = m_scripts[std::min(index, m_scripts.size() - 1)];
  for (const Step& step : script) {
    switch (step.kind) {
      case Step::Kind::send: testing::send_all(fd, step.bytes); break;
      case Step::Kind::pause: {
        bool ended = false;
        if (wait_stop_or_peer_close(fd, step.duration, &ended)) {
          if (ended) ++m_ended_by_client;
          ::close(fd);
          return;
        }
        break;
      }
      case Step::Kind::stall: {
        bool ended = false;
        wait_stop_or_peer_close(fd, std::chrono::milliseconds(-1), &ended);
        if (ended) ++m_ended_by_client;
        ::close(fd);
        return;
      }
      case Step::Kind::close: ::close(fd); return;
      case Step::Kind::reset: {
        // Lingering with a zero timeout makes close() drop unsent data and send a reset instead of
        // an orderly end.
        const linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd);
        return;
      }
    }
  }
  ::shutdown(fd, SHUT_WR);
  // Let the client read everything before the socket goes away.
  wait_stop_or_peer_close(fd, std::chrono::milliseconds(2000));
  ::close(fd);
}

}  // namespace inkmere::testing
