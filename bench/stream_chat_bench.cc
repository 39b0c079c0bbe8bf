// The chat stream relay against baselines measured in the same run, the runs interleaved:
//   consumer-bound  the server writes the whole stream at once, so the reader is the bottleneck:
//                   `stream_chat` against a plain reader that splits the same bytes into lines
//                   and parses each event's JSON (libcurl, nlohmann), both clocks stopped when
//                   the connection ends; printed first, as the relay's cost per event;
//   paced           the server sends each event with a send of its own: `stream_chat` against
//                   `curl -sN` reading the same stream, which mostly measures the server's pace.
//
//   stream_chat_bench <batched-url> <paced-url> [runs]
//   stream_chat_bench --once <url>      one relay call; prints "<ms> <events>" (for bench/shell.sh)
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

inkmere::ChatRequest bench_request(const std::string& url) {
  inkmere::ChatRequest request;
  request.url = url;
  request.model = "bench";
  request.user_prompt = "go";
  request.max_tokens = 100000;
  request.extra_body = nlohmann::json::object();
  return request;
}

inkmere::RelayOptions bench_options() {
  inkmere::RelayOptions options;
  options.log_path = std::filesystem::temp_directory_path() / "stream_chat_bench.log";
  return options;
}

// The plain reader: the bytes split into lines, each "data:" payload parsed and its content
// taken. What any client of the stream must do at the least.
struct PlainReader {
  std::string buffer;
  std::size_t contents = 0;
  std::size_t content_bytes = 0;

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto* reader = static_cast<PlainReader*>(self);
    reader->buffer.append(data, size * count);
    std::size_t start = 0;
    for (std::size_t lf; (lf = reader->buffer.find('\n', start)) != std::string::npos;
         start = lf + 1) {
      const std::string_view line(reader->buffer.data() + start, lf - start);
      if (!line.starts_with("data:")) continue;
      const auto event = nlohmann::json::parse(line.substr(5), nullptr, false);
      if (event.is_discarded()) continue;
      const auto& content = event["choices"][0]["delta"]["content"];
      if (content.is_string()) {
        ++reader->contents;
        reader->content_bytes += content.get_ref<const std::string&>().size();
      }
    }
    reader->buffer.erase(0, start);
    return size * count;
  }
};

// One plain read of the stream at `url`; the time from sending to the connection's end.
double plain_read_ms(const std::string& url, std::size_t& contents) {
  CURL* easy = curl_easy_init();
  PlainReader reader;
  const std::string body = R"({"model":"bench","stream":true})";
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &PlainReader::on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reader);
  const auto start = Clock::now();
  const CURLcode result = curl_easy_perform(easy);
  const auto end = Clock::now();
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  if (result != CURLE_OK) {
    std::fprintf(stderr, "plain read failed: %s\n", curl_easy_strerror(result));
    std::exit(1);
  }
  contents = reader.contents;
  return ms(end - start);
}

// One relay call; the time from calling to its answer (the connection's end).
double relay_ms(const std::string& url, std::size_t& deltas, Clock::time_point* first = nullptr) {
  TimingChannel channel;
  const auto start = Clock::now();
  const auto result = inkmere::stream_chat(bench_request(url), channel, bench_options());
  const auto end = Clock::now();
  if (!result.ok()) {
    std::fprintf(stderr, "stream_chat failed: %s\n", result.error().message().c_str());
    std::exit(1);
  }
  deltas = channel.m_count;
  if (first) *first = channel.m_first;
  return ms(end - start);
}

// The paced comparison against curl -sN, as before.
void paced(const std::string& url, int runs) {
  const std::string curl_command =
      "curl -sN -o /dev/null -w '%{time_starttransfer} %{time_total}' -X POST "
      "-H 'Content-Type: application/json' -d '{\"model\":\"bench\",\"stream\":true}' '" +
      url + "'";
  std::vector<double> relay_total, relay_first, curl_total, curl_first;
  std::size_t deltas = 0;
  for (int i = 0; i <= runs; ++i) {  // run 0 warms both up and is not counted
    TimingChannel channel;
    const auto start = Clock::now();
    const auto result = inkmere::stream_chat(bench_request(url), channel, bench_options());
    if (!result.ok()) {
      std::fprintf(stderr, "stream_chat failed: %s\n", result.error().message().c_str());
      std::exit(1);
    }
    FILE* pipe = ::popen(curl_command.c_str(), "r");
    double first = 0, total = 0;
    if (pipe == nullptr || std::fscanf(pipe, "%lf %lf", &first, &total) != 2) {
      std::fprintf(stderr, "curl failed\n");
      std::exit(1);
    }
    ::pclose(pipe);
    if (i == 0) continue;
    deltas = channel.m_count;
    relay_total.push_back(ms(channel.m_last - start));
    relay_first.push_back(ms(channel.m_first - start));
    curl_total.push_back(total * 1000);
    curl_first.push_back(first * 1000);
  }
  std::printf("paced (the server sends each event by itself; mostly its pace):\n");
  std::printf("  events per run:              %zu (%d runs, medians)\n", deltas, runs);
  std::printf("  stream_chat:                 %.2f ms to the last delta, %.3f ms to the first\n",
              median(relay_total), median(relay_first));
  std::printf("  curl -sN:                    %.2f ms total, %.3f ms to the first byte\n",
              median(curl_total), median(curl_first));
  std::printf("  ratio:                       %.3f\n", median(relay_total) / median(curl_total));
  std::printf("  added time to first delta:   %.3f ms (target < 2 ms)\n",
              median(relay_first) - median(curl_first));
}

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  if (argc == 3 && std::string(argv[1]) == "--once") {
    std::size_t deltas = 0;
    const double time = relay_ms(argv[2], deltas);
    std::printf("%.3f %zu\n", time, deltas);
    return 0;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: stream_chat_bench <batched-url> <paced-url> [runs]\n");
    return 2;
  }
  const std::string batched = argv[1];
  const int runs = argc > 3 ? std::atoi(argv[3]) : 9;

  std::vector<double> relay, plain;
  std::size_t deltas = 0, contents = 0;
  for (int i = 0; i <= runs; ++i) {  // run 0 warms both up and is not counted
    const double r = relay_ms(batched, deltas);
    const double p = plain_read_ms(batched, contents);
    if (i == 0) continue;
    relay.push_back(r);
    plain.push_back(p);
  }
  if (deltas != contents) {
    std::fprintf(stderr, "the relay sent %zu deltas, the plain reader found %zu\n", deltas,
                 contents);
    return 1;
  }
  const double per_event_relay = median(relay) * 1000 / static_cast<double>(deltas);
  const double per_event_plain = median(plain) * 1000 / static_cast<double>(deltas);
  std::printf("consumer-bound (the whole stream written at once; clocks stop at its end):\n");
  std::printf("  events per run:              %zu (%d runs, medians)\n", deltas, runs);
  std::printf("  stream_chat:                 %.2f ms, %.3f us per event\n", median(relay),
              per_event_relay);
  std::printf("  plain parse:                 %.2f ms, %.3f us per event\n", median(plain),
              per_event_plain);
  std::printf("  ratio:                       %.3f (the relay's cost over a plain parse)\n",
              median(relay) / median(plain));

  paced(argv[2], runs);
  std::filesystem::remove(bench_options().log_path);
  return 0;
}
