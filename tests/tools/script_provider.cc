// The scripted loopback server of the core tests (support/script_server.h) as a program, for the
// real-window tests: it plays one script for every connection and says on its standard output
// what happened, one line each, as it happens.
//
//   script_provider '<script>'      the script as JSON: [{"send": "HTTP/1.1 200 OK\r\n…"},
//                                   {"pause": 3000}, {"stall": true}, {"close": true}, …]
// prints "PORT <n>" first, then "request <count>" for each request received and "ended <count>"
// for each request the client ended while the script still waited. Ends when stdin closes.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "support/script_server.h"

int main(int argc, char** argv) {
  using namespace inkmere::testing;
  if (argc < 2) {
    std::fprintf(stderr, "usage: script_provider '<script as JSON>'\n");
    return 2;
  }
  const auto steps = nlohmann::json::parse(argv[1], nullptr, false);
  if (!steps.is_array()) {
    std::fprintf(stderr, "the script is not a JSON array\n");
    return 2;
  }
  Script script;
  for (const auto& step : steps) {
    if (step.contains("send")) {
      script.push_back(send(step["send"].get<std::string>()));
    } else if (step.contains("pause")) {
      script.push_back(pause(std::chrono::milliseconds(step["pause"].get<int>())));
    } else if (step.contains("stall")) {
      script.push_back(stall());
    } else if (step.contains("close")) {
      script.push_back(close_connection());
    }
  }
  ScriptServer server({script});
  std::printf("PORT %u\n", static_cast<unsigned>(server.port()));
  std::fflush(stdout);

  std::size_t requests = 0;
  std::size_t ended = 0;
  for (;;) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 5) > 0) {
      char byte;
      if (::read(STDIN_FILENO, &byte, 1) <= 0) return 0;
    }
    for (const std::size_t now = server.requests().size(); requests < now;)
      std::printf("request %zu\n", ++requests);
    for (const std::size_t now = server.ended_by_client(); ended < now;)
      std::printf("ended %zu\n", ++ended);
    std::fflush(stdout);
  }
}
