// Measures `stream_chat` in process against `curl -sN` reading the same stream, runs
// interleaved, and prints the medians, the ratio of the totals and the added time to the first
// delta.
//
//   stream_chat_bench <url> [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/relay/relay.h"

namespace {

using Clock = std::chrono::steady_clock;

// Notes the time of the first and the last message.
class TimingChannel final : public inkmere::Channel {
 public:
  inkmere::Status send(std::string_view text) override {
    const auto now = Clock::now();
    if (m_count++ == 0) m_first = now;
    m_last = now;
    m_bytes += text.size();
    return inkmere::Ok{};
  }
  std::size_t m_count = 0;
  std::size_t m_bytes = 0;
  Clock::time_point m_first, m_last;
};

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: stream_chat_bench <url> [runs]\n");
    return 2;
  }
  const std::string url = argv[1];
  const int runs = argc > 2 ? std::atoi(argv[2]) : 9;

  inkmere::ChatRequest request;
  request.url = url;
  request.model = "bench";
  request.user_prompt = "go";
  request.max_tokens = 100000;
  request.extra_body = nlohmann::json::object();
  inkmere::RelayOptions options;
  options.log_path = std::filesystem::temp_directory_path() / "stream_chat_bench.log";

  const std::string curl_command =
      "curl -sN -o /dev/null -w '%{time_starttransfer} %{time_total}' -X POST "
      "-H 'Content-Type: application/json' -d '{\"model\":\"bench\",\"stream\":true}' '" +
      url + "'";

  std::vector<double> relay_total, relay_first, curl_total, curl_first;
  std::size_t deltas = 0;
  for (int i = 0; i <= runs; ++i) {  // run 0 warms both up and is not counted
    TimingChannel channel;
    const auto start = Clock::now();
    const auto result = inkmere::stream_chat(request, channel, options);
    if (!result.ok()) {
      std::fprintf(stderr, "stream_chat failed: %s\n", result.error().message().c_str());
      return 1;
    }
    FILE* pipe = ::popen(curl_command.c_str(), "r");
    double first = 0, total = 0;
    if (pipe == nullptr || std::fscanf(pipe, "%lf %lf", &first, &total) != 2) {
      std::fprintf(stderr, "curl failed\n");
      return 1;
    }
    ::pclose(pipe);
    if (i == 0) continue;
    deltas = channel.m_count;
    relay_total.push_back(ms(channel.m_last - start));
    relay_first.push_back(ms(channel.m_first - start));
    curl_total.push_back(total * 1000);
    curl_first.push_back(first * 1000);
  }
  std::filesystem::remove(options.log_path);

  const double ratio = median(relay_total) / median(curl_total);
  const double added_first = median(relay_first) - median(curl_first);
  std::printf("deltas per run:              %zu (%d runs, medians)\n", deltas, runs);
  std::printf("stream_chat (in process):    %.2f ms to the last delta, %.3f ms to the first\n",
              median(relay_total), median(relay_first));
  std::printf("curl -sN:                    %.2f ms total, %.3f ms to the first byte\n",
              median(curl_total), median(curl_first));
  std::printf("ratio:                       %.3f (target <= 1.2)\n", ratio);
  std::printf("added time to first delta:   %.3f ms (target < 2 ms)\n", added_first);
  return ratio <= 1.2 && added_first < 2.0 ? 0 : 3;
}
