// A scripted HTTP server on loopback for tests of HTTP clients.
//
// Each accepted connection reads one request (head and Content-Length body), records it, then
// plays its script: byte pieces, pauses, a stall until the test ends or the peer closes, a
// plain close or a reset. Connection i plays script i; later connections replay the last one.
// Each connection is served by a thread of its own, named "script-server".
//
//   ScriptServer server({{send("HTTP/1.1 200 OK\r\n\r\n"), pause(20ms), send("data: x\n")}});
//   client.post(server.url());
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace inkmere::testing {

struct Step {
  enum class Kind { send, pause, stall, close, reset };
  Kind kind = Kind::send;
  std::string bytes;
  std::chrono::milliseconds duration{0};
};

Step send(std::string bytes);
Step pause(std::chrono::milliseconds duration);
Step stall();  // waits until the server stops or the client closes
Step close_connection();
Step reset_connection();  // closes with a TCP reset

using Script = std::vector<Step>;

class ScriptServer {
 public:
  explicit ScriptServer(std::vector<Script> scripts);
  ~ScriptServer();
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  std::uint16_t port() const { return m_port; }
  std::string url(std::string_view path = "/v1/chat/completions") const;

  // The raw requests received so far (head and body), in the order of their connections.
  std::vector<std::string> requests() const;
  std::size_t connections() const { return m_connections.load(); }
  // Connections the client closed while their script still waited (a pause or a stall): the
  // requests the client ended before the server was done.
  std::size_t ended_by_client() const { return m_ended_by_client.load(); }
  // Waits until ended_by_client() reaches `count`; false when `limit` passed first.
  bool wait_ended_by_client(std::size_t count, std::chrono::milliseconds limit) const;

 private:
  void accept_loop();
  void serve(int fd, std::size_t index);
  // True when the server stops or the peer closed (`peer_closed` then set) before `limit`.
  bool wait_stop_or_peer_close(int fd, std::chrono::milliseconds limit,
                               bool* peer_closed = nullptr);

  std::vector<Script> m_scripts;
  int m_listen_fd = -1;
  int m_stop_pipe[2] = {-1, -1};
  std::uint16_t m_port = 0;
  std::atomic<std::size_t> m_connections{0};
  std::atomic<std::size_t> m_ended_by_client{0};
  mutable std::mutex m_mutex;
  std::vector<std::string> m_requests;
  std::vector<std::thread> m_workers;
  std::thread m_acceptor;
};

}  // namespace inkmere::testing
