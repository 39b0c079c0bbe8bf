#include "core/relay/relay.h"

#include <curl/curl.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "core/base/data_dir.h"
#include "core/base/json_text.h"
#include "core/base/text.h"

namespace inkmere {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view k_request_failed = "网络请求失败：";
constexpr std::string_view k_stream_broken = "网络连接中断：";
constexpr std::string_view k_idle_limit = "生成超过 2 分钟无响应，已中止";
constexpr std::string_view k_stream_error = "流式响应返回错误";
constexpr std::string_view k_no_content =
    "流式响应已结束，但未收到任何内容（可能接口异常或返回了错误格式）";
constexpr std::string_view k_bad_key =
    "API Key 含有不能放入请求头的字符（换行符或其他控制字符），请检查设置中的 API Key";

constexpr std::size_t k_first_payload_chars = 600;
constexpr long k_max_redirects = 10;

void ensure_curl_initialized() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// `text` with every occurrence of the key replaced by a mask. Servers may echo what they were
// sent in an error body or event, and such texts are logged and shown.
std::string without_key(std::string text, std::string_view key) {
  if (key.empty()) return text;
  for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + 3))
    text.replace(at, key.size(), "***");
  return text;
}

// Appends lines to the debug log, opening and closing the file for each one. Never fails.
class StreamLog {
 public:
  StreamLog(std::filesystem::path path, std::string_view key)
      : m_path(std::move(path)), m_key(key) {}

  void append(std::string_view message) const {
    std::error_code ec;
    if (m_path.has_parent_path()) std::filesystem::create_directories(m_path.parent_path(), ec);
    std::ofstream out(m_path, std::ios::app | std::ios::binary);
    if (!out) return;
    std::string line = without_key(std::string(message), m_key);
    line += '\n';
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
  }

 private:
  std::filesystem::path m_path;
  std::string_view m_key;
};

// "Bearer " + key must be a valid header value: no control byte other than tab.
bool usable_in_header(std::string_view key) {
  return std::none_of(key.begin(), key.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7F;
  });
}

std::string request_body(const ChatRequest& request) {
  // nlohmann::json objects keep their members sorted by key, which is the order required.
  nlohmann::json system_message = nlohmann::json::object();
  system_message["content"] = request.system_prompt;
  system_message["role"] = "system";
  nlohmann::json user_message = nlohmann::json::object();
  user_message["content"] = request.user_prompt;
  user_message["role"] = "user";
  nlohmann::json body = nlohmann::json::object();
  body["max_tokens"] = request.max_tokens;
  body["messages"] = nlohmann::json::array({std::move(system_message), std::move(user_message)});
  body["model"] = request.model;
  body["stream"] = true;
  body["temperature"] = request.temperature;
  if (request.extra_body.is_object())
    for (const auto& [key, value] : request.extra_body.items()) body[key] = value;
  return dump_lossy(body);
}

// The member `key` of an object, or for "0" also the first element of an array.
const nlohmann::json* member(const nlohmann::json* value, std::string_view key) {
  if (value == nullptr) return nullptr;
  if (value->is_object()) {
    const auto it = value->find(key);
    return it == value->end() ? nullptr : &*it;
  }
  if (value->is_array() && key == "0" && !value->empty()) return &(*value)[0];
  return nullptr;
}

const std::string* string_at(const nlohmann::json* value) {
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One call: its own client handle, buffers and counters. Lives on the loop's thread.
class StreamCall {
 public:
  StreamCall(ChatRequest request, std::shared_ptr<Channel> channel, const RelayOptions& options,
             RelayLoop::Done done)
      : m_request(std::move(request)),
        m_channel(std::move(channel)),
        m_idle_limit(options.idle_limit),
        m_log(options.log_path.empty() ? data_dir_path() / "stream_debug.log" : options.log_path,
              m_request.api_key),
        m_done(std::move(done)) {}

  // Logs the start and prepares the transfer; an error ends the call before anything is sent.
  Status begin();
  CURL* easy() const { return m_easy.get(); }
  // The time by which a piece of data must come.
  Clock::time_point deadline() const { return m_last_data + m_idle_limit; }
  // The transfer ended with `result`, or (nothing) the idle limit passed: answers the call.
  void finish(std::optional<CURLcode> result);
  void answer(Result<std::string> result) { m_done(std::move(result)); }
  // Whether the channel can still be sent on; else the error a send would give.
  Status channel_status() const { return m_channel->status(); }

 private:
  enum class Phase { awaiting_head, error_body, streaming };

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
  static int on_request(void* self, char* remote_ip, char* local_ip, int remote_port,
                        int local_port);

  bool handle_header(std::string_view line);
  void enter_final_head(long status);
  bool handle_body(std::string_view bytes);
  bool handle_line(std::string_view bytes);

  // Logs "ERROR " + the message and returns the error.
  Error fail(ErrorCode code, std::string message) const {
    message = without_key(std::move(message), m_request.api_key);
    m_log.append("ERROR " + message);
    return Error(code, std::move(message));
  }
  std::string describe_failure(CURLcode code) const;
  Result<std::string> outcome(std::optional<CURLcode> result);
  Result<std::string> finish_error_body(bool read_ok);
  Result<std::string> finish_stream();

  ChatRequest m_request;
  std::shared_ptr<Channel> m_channel;
  std::chrono::milliseconds m_idle_limit;
  StreamLog m_log;
  RelayLoop::Done m_done;

  std::unique_ptr<CURL, EasyDeleter> m_easy;
  std::unique_ptr<curl_slist, ListDeleter> m_headers;
  std::string m_body;
  char m_error_buffer[CURL_ERROR_SIZE] = {};
  Clock::time_point m_last_data = Clock::now();

  Phase m_phase = Phase::awaiting_head;
  long m_status = 0;
  bool m_block_has_location = false;
  bool m_redirected = false;
  bool m_follow_refused = false;  // the client was stopped from going on after a final answer
  std::string m_block_content_type;
  std::string m_content_type;
  std::string m_error_body;

  std::string m_line_buffer;  // received bytes not yet split into lines
  std::size_t m_scanned = 0;  // bytes of m_line_buffer known to hold no line feed
  std::string m_full_text;
  std::size_t m_content_chunks = 0;
  std::size_t m_reasoning_chars = 0;
  bool m_first_payload_logged = false;
  std::optional<Error> m_end;  // set by a callback that stops the transfer
};

std::size_t StreamCall::on_header(char* data, std::size_t size, std::size_t count, void* self) {
  auto* call = static_cast<StreamCall*>(self);
  call->m_last_data = Clock::now();
  return call->handle_header(std::string_view(data, size * count)) ? size * count : 0;
}

std::size_t StreamCall::on_body(char* data, std::size_t size, std::size_t count, void* self) {
  auto* call = static_cast<StreamCall*>(self);
  call->m_last_data = Clock::now();
  return call->handle_body(std::string_view(data, size * count)) ? size * count : 0;
}

// Called before every request the client sends. The client would follow a location of any 3xx
// status; once a status that the relay does not follow (300, 304, ...) was taken as the final
// answer, its body is complete and no further request may go out.
int StreamCall::on_request(void* self, char*, char*, int, int) {
  auto* call = static_cast<StreamCall*>(self);
  if (call->m_phase == Phase::awaiting_head) return CURL_PREREQFUNC_OK;
  call->m_follow_refused = true;
  return CURL_PREREQFUNC_ABORT;
}

bool StreamCall::handle_header(std::string_view line) {
  if (m_phase != Phase::awaiting_head) return true;  // trailers
  if (line.starts_with("HTTP/")) {
    m_block_has_location = false;
    m_block_content_type.clear();
    return true;
  }
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(m_easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) return true;
    if (is_followed_redirect(status) && m_block_has_location) {
      m_redirected = true;  // the client follows it; the next head decides
      return true;
    }
    m_content_type = m_block_content_type;
    enter_final_head(status);
    return true;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return true;
  const std::string_view name = line.substr(0, colon);
  if (iequals(name, "location")) m_block_has_location = true;
  if (iequals(name, "content-type"))
    m_block_content_type = std::string(trim_white_space(line.substr(colon + 1)));
  return true;
}

void StreamCall::enter_final_head(long status) {
  m_status = status;
  m_log.append("HTTP status = " + std::to_string(status));
  m_phase = status >= 200 && status <= 299 ? Phase::streaming : Phase::error_body;
}

bool StreamCall::handle_body(std::string_view bytes) {
  if (m_phase == Phase::awaiting_head) {
    long status = 0;
    curl_easy_getinfo(m_easy.get(), CURLINFO_RESPONSE_CODE, &status);
    m_content_type = m_block_content_type;
    enter_final_head(status);
  }
  if (m_phase == Phase::error_body) {
    m_error_body.append(bytes);
    return true;
  }
  // Bytes are buffered and split on the line-feed byte, so a character whose bytes arrive in
  // two pieces is decoded whole.
  m_line_buffer.append(bytes);
  std::size_t start = 0;
  for (;;) {
    const auto lf = m_line_buffer.find('\n', std::max(start, m_scanned));
    if (lf == std::string::npos) break;
    if (!handle_line(std::string_view(m_line_buffer).substr(start, lf + 1 - start))) return false;
    start = lf + 1;
  }
  m_line_buffer.erase(0, start);
  m_scanned = m_line_buffer.size();
  return true;
}

bool StreamCall::handle_line(std::string_view bytes) {
  const std::string text = decode_utf8_lossy(bytes);
  const std::string_view line = trim_white_space(text);
  if (!line.starts_with("data:")) return true;
  const std::string_view payload = trim_white_space(line.substr(5));
  if (payload == "[DONE]") return true;
  if (!m_first_payload_logged) {
    m_log.append("RAW first data: " + std::string(first_chars(payload, k_first_payload_chars)));
    m_first_payload_logged = true;
  }
  const auto event = nlohmann::json::parse(payload, nullptr, false);
  if (event.is_discarded()) return true;
  if (event.is_object()) {
    if (const auto* error = member(&event, "error")) {
      const std::string* message = string_at(member(error, "message"));
      std::string error_text = message != nullptr ? without_key(*message, m_request.api_key)
                                                  : std::string(k_stream_error);
      m_log.append("ERROR stream " + error_text);
      m_end = unavailable(std::move(error_text));
      return false;
    }
  }
  const auto* delta = member(member(member(&event, "choices"), "0"), "delta");
  if (const auto* reasoning = string_at(member(delta, "reasoning_content")))
    m_reasoning_chars += count_chars(*reasoning);
  if (const auto* content = string_at(member(delta, "content"))) {
    m_full_text += *content;
    Status sent = m_channel->send(*content);
    if (!sent.ok()) {
      m_end = std::move(sent).take_error();
      return false;
    }
    ++m_content_chunks;
  }
  return true;
}

std::string StreamCall::describe_failure(CURLcode code) const {
  const bool head_received = m_phase != Phase::awaiting_head;
  std::string kind;
  if (code == CURLE_TOO_MANY_REDIRECTS || (m_redirected && !head_received)) {
    kind = "error following redirect";
  } else if (code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT) {
    kind = "builder error";
  } else if (head_received) {
    kind = code == CURLE_BAD_CONTENT_ENCODING ? "error decoding response body"
                                              : "request or response body error";
  } else {
    kind = "error sending request";
  }
  // The client's own detail names the address at most, never a request header.
  const std::string detail =
      m_error_buffer[0] != '\0' ? std::string(m_error_buffer) : curl_easy_strerror(code);
  return kind + " for url (" + m_request.url + "): " + detail;
}

Result<std::string> StreamCall::finish_error_body(bool read_ok) {
  const std::string text = read_ok ? decode_body_text(m_error_body, m_content_type) : "";
  std::string message = text;
  const auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (!parsed.is_discarded())
    if (const auto* m = string_at(member(member(&parsed, "error"), "message"))) message = *m;
  return fail(ErrorCode::unavailable, "HTTP " + std::to_string(m_status) + "：" + message);
}

Result<std::string> StreamCall::finish_stream() {
  // A last line without a line feed is dropped.
  m_log.append("=== end | content_chunks=" + std::to_string(m_content_chunks) +
               " reasoning_chars=" + std::to_string(m_reasoning_chars) +
               " total_chars=" + std::to_string(count_chars(m_full_text)));
  if (m_content_chunks == 0) {
    const std::string message(k_no_content);
    m_log.append("ERROR " + message + " reasoning_chars=" + std::to_string(m_reasoning_chars));
    return unavailable(message);
  }
  return std::move(m_full_text);
}

Status StreamCall::begin() {
  m_log.append("=== start | url=" + m_request.url + " model=" + m_request.model +
               " max_tokens=" + std::to_string(m_request.max_tokens) +
               " extra_body=" + dump_lossy(m_request.extra_body));

  if (!m_request.api_key.empty() && !usable_in_header(m_request.api_key))
    return fail(ErrorCode::invalid_argument, std::string(k_bad_key));

  m_easy.reset(curl_easy_init());
  if (!m_easy)
    return fail(ErrorCode::internal, std::string(k_request_failed) + "builder error for url (" +
                                         m_request.url + "): out of memory");

  m_body = request_body(m_request);
  curl_slist* list = nullptr;
  const auto add_header = [&list](const std::string& header) {
    if (curl_slist* grown = curl_slist_append(list, header.c_str())) list = grown;
  };
  add_header("Content-Type: application/json");
  if (!m_request.api_key.empty()) add_header("Authorization: Bearer " + m_request.api_key);
  // The client would otherwise add "Expect: 100-continue" to larger bodies.
  add_header("Expect:");
  m_headers.reset(list);

  CURL* easy = m_easy.get();
  curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
  curl_easy_setopt(easy, CURLOPT_URL, m_request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_POST, 1L);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, m_body.data());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_body.size()));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_headers.get());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, k_max_redirects);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_error_buffer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &StreamCall::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &StreamCall::on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &StreamCall::on_request);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
  // The no-data limit runs from sending the request: before the response head as well as
  // between pieces of the body.
  m_last_data = Clock::now();
  return Ok{};
}

void StreamCall::finish(std::optional<CURLcode> result) {
  answer(outcome(result));
}

Result<std::string> StreamCall::outcome(std::optional<CURLcode> result) {
  const bool timed_out = !result;
  if (m_end) return std::move(*m_end);  // an error event or a failed channel send
  if (m_phase == Phase::awaiting_head && result == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(m_easy.get(), CURLINFO_RESPONSE_CODE, &status);
    m_content_type = m_block_content_type;
    enter_final_head(status);
  }
  switch (m_phase) {
    case Phase::awaiting_head:
      if (timed_out) return fail(ErrorCode::deadline_exceeded, std::string(k_idle_limit));
      return fail(ErrorCode::unavailable,
                  std::string(k_request_failed) + describe_failure(*result));
    case Phase::error_body:
      // A body that stalls past the limit counts as one that could not be read.
      return finish_error_body(m_follow_refused || (!timed_out && result == CURLE_OK));
    case Phase::streaming:
      if (timed_out) return fail(ErrorCode::deadline_exceeded, std::string(k_idle_limit));
      if (*result != CURLE_OK)
        return fail(ErrorCode::unavailable,
                    std::string(k_stream_broken) + describe_failure(*result));
      return finish_stream();
  }
  return internal_error("unreachable");
}

// The longest the loop sleeps without a reason to wake: it wakes earlier for a new call, for
// data, for the client's own timers and for the nearest idle limit.
constexpr std::chrono::milliseconds k_longest_sleep{1000};
// How often the loop asks the channels of its calls whether anyone still reads them, so that a
// stream whose page is gone ends even while its provider is silent (a model that thinks long).
constexpr std::chrono::milliseconds k_channel_check{1000};

}  // namespace

struct RelayLoop::State {
  std::mutex mutex;
  std::condition_variable stopped_signal;
  CURLM* multi = nullptr;  // made with the first call, kept until the thread ends
  struct Start {
    ChatRequest request;
    std::shared_ptr<Channel> channel;
    RelayOptions options;
    Done done;
  };
  std::vector<Start> incoming;
  bool thread_started = false;
  bool stopping = false;
  bool stopped = false;
  std::atomic<std::size_t> active{0};

  // The loop's thread: takes new calls, drives every transfer, answers the calls that ended.
  static void run(const std::shared_ptr<State>& state);
};

void RelayLoop::State::run(const std::shared_ptr<State>& state) {
  CURLM* multi = state->multi;
  std::vector<std::unique_ptr<StreamCall>> calls;
  // Takes call `index` out of the loop; the caller answers it, or drops it unanswered.
  const auto take = [&](std::size_t index) {
    std::unique_ptr<StreamCall> call = std::move(calls[index]);
    curl_multi_remove_handle(multi, call->easy());
    calls.erase(calls.begin() + static_cast<std::ptrdiff_t>(index));
    --state->active;
    return call;
  };

  auto next_channel_check = Clock::now() + k_channel_check;
  for (;;) {
    std::vector<Start> starts;
    {
      std::lock_guard lock(state->mutex);
      if (state->stopping) break;
      starts.swap(state->incoming);
    }
    for (Start& start : starts) {
      auto call = std::make_unique<StreamCall>(std::move(start.request), std::move(start.channel),
                                               start.options, std::move(start.done));
      Status begun = call->begin();
      if (begun.ok() && curl_multi_add_handle(multi, call->easy()) != CURLM_OK)
        begun = internal_error("the transfer could not be started");
      if (!begun.ok()) {
        --state->active;
        call->answer(std::move(begun).take_error());
        continue;
      }
      calls.push_back(std::move(call));
    }

    int running = 0;
    if (!calls.empty() && curl_multi_perform(multi, &running) != CURLM_OK) {
      while (!calls.empty()) take(0)->finish(CURLE_FAILED_INIT);
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i]->easy() != message->easy_handle) continue;
        take(i)->finish(message->data.result);
        break;
      }
    }

    const auto now = Clock::now();
    if (now >= next_channel_check) {
      for (std::size_t i = 0; i < calls.size();) {
        if (Status open = calls[i]->channel_status(); !open.ok()) {
          take(i)->answer(std::move(open).take_error());
        } else {
          ++i;
        }
      }
      next_channel_check = now + k_channel_check;
    }
    auto wake = std::min(now + k_longest_sleep, next_channel_check);
    for (std::size_t i = 0; i < calls.size();) {
      if (calls[i]->deadline() <= now) {
        take(i)->finish(std::nullopt);
        continue;
      }
      wake = std::min(wake, calls[i]->deadline());
      ++i;
    }
    long client_ms = -1;
    curl_multi_timeout(multi, &client_ms);
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
    if (client_ms >= 0) wait = std::min<long long>(wait, client_ms);
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait), nullptr);
  }

  // Shut down: every call ends where it stands, unanswered.
  while (!calls.empty()) take(calls.size() - 1);
  std::lock_guard lock(state->mutex);
  state->active -= state->incoming.size();
  state->incoming.clear();
  curl_multi_cleanup(state->multi);
  state->multi = nullptr;
  state->stopped = true;
  state->stopped_signal.notify_all();
}

RelayLoop::RelayLoop() : m_state(std::make_shared<State>()) {}

RelayLoop::~RelayLoop() {
  (void)shutdown(std::chrono::milliseconds::max());
}

void RelayLoop::start(ChatRequest request, std::shared_ptr<Channel> on_chunk, RelayOptions options,
                      Done done) {
  std::lock_guard lock(m_state->mutex);
  if (m_state->stopping) return;
  if (!m_state->thread_started) {
    ensure_curl_initialized();
    m_state->multi = curl_multi_init();
    if (m_state->multi == nullptr) {
      done(internal_error(std::string(k_request_failed) + "builder error for url (" + request.url +
                          "): out of memory"));
      return;
    }
    std::thread thread([state = m_state] { State::run(state); });
    pthread_setname_np(thread.native_handle(), "relay");
    thread.detach();
    m_state->thread_started = true;
  }
  ++m_state->active;
  m_state->incoming.push_back(
      State::Start{std::move(request), std::move(on_chunk), std::move(options), std::move(done)});
  curl_multi_wakeup(m_state->multi);
}

bool RelayLoop::shutdown(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_state->mutex);
  m_state->stopping = true;
  if (!m_state->thread_started) return true;
  if (m_state->multi != nullptr) curl_multi_wakeup(m_state->multi);
  const auto stopped = [&] { return m_state->stopped; };
  if (limit == std::chrono::milliseconds::max()) {
    m_state->stopped_signal.wait(lock, stopped);
    return true;
  }
  return m_state->stopped_signal.wait_for(lock, limit, stopped);
}

std::size_t RelayLoop::active_calls() const {
  return m_state->active.load();
}

Result<std::string> stream_chat(const ChatRequest& request, Channel& on_chunk,
                                const RelayOptions& options) {
  std::promise<Result<std::string>> answered;
  auto answer = answered.get_future();
  RelayLoop loop;
  // The channel is borrowed: the call is waited for before it returns.
  loop.start(request, std::shared_ptr<Channel>(&on_chunk, [](Channel*) {}), options,
             [&answered](Result<std::string> result) { answered.set_value(std::move(result)); });
  return answer.get();
}

}  // namespace inkmere
