/*
 * Runs streamed chat calls against scripted HTTP servers and checks what comes back at every side
 * a caller can see. A test scripts the bytes, pauses and breaks of a server, sends a request to it
 * through `stream_chat` or a `RelayLoop`, and then compares the answer or error text, the pieces
 * the channel received, the requests the server recorded and the lines of the debug log. The
 * fixture gives each test its own folder, log path, options and channel. Its short no-data limit
 * ties the tests to real time: a pause within a script must stay below that limit unless the test
 * wants the call to end.
 */
#include "core/relay/relay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "support/script_server.h"

namespace inkmere {
namespace {

using namespace std::chrono_literals;
using testing::close_connection;
using testing::pause;
using testing::reset_connection;
using testing::Script;
using testing::ScriptServer;
using testing::send;
using testing::stall;

// `request_for` puts this key in each request, and `expect_no_secret` searches for the same text,
// so both must keep using this constant.
constexpr const char* k_secret = "sk-test-SECRET-4471";
// The wording is fixed: tests that run with a limit of 300 ms still expect the text that speaks of
// 2 minutes.
constexpr const char* k_idle_text = "生成超过 2 分钟无响应，已中止";
constexpr const char* k_no_content_text =
    "流式响应已结束，但未收到任何内容（可能接口异常或返回了错误格式）";

// Records every message; fails the send with index `fail_at` as a closed page would, and every
// send once `closed` is set.
class RecordingChannel final : public Channel {
 public:
  // Compared with the number of messages recorded so far. A refused send is not recorded, so that
  // number stays put and later sends fail as well. It has no lock of its own, so set it before the
  // call starts.
  std::optional<std::size_t> fail_at;
  // Atomic because a test sets it while a call on another thread is reading it.
  std::atomic<bool> closed{false};

  // The lock covers the check and the append together, so the index compared with `fail_at` is the
  // one the message would get. A test thread may be polling `messages()` at the same moment.
  Status send(std::string_view text) override {
    std::lock_guard lock(m_mutex);
    if (closed || (fail_at && m_messages.size() == *fail_at)) return unavailable("页面已关闭");
    m_messages.emplace_back(text);
    return Ok{};
  }
  // Reports `closed` only. A channel that refuses sends through `fail_at` still looks open here,
  // which lets a test tell a failed send from a page found closed between sends.
  Status status() const override { return closed ? unavailable("页面已关闭") : Status(Ok{}); }
  // Returns a copy made under the lock, so the caller can walk through it while further sends
  // arrive.
  std::vector<std::string> messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_messages;
};

// Gives no Content-Length: the body lasts until the connection closes, so a script can append as
// many pieces as it likes and its end is a normal end of stream.
std::string sse_head() {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
}

// Builds one event line with its closing blank line. The value goes through the JSON writer, so
// quotes and control characters in it come out escaped, while the member name is inserted as it
// is. `event("content", "a")` gives `data: {"choices":[{"delta":{"content":"a"}}]}` and two line
// feeds.
std::string event(std::string_view delta_member, std::string_view value) {
  return R"(data: {"choices":[{"delta":{")" + std::string(delta_member) + R"(":)" +
         nlohmann::json(std::string(value)).dump() + "}}]}\n\n";
}
std::string delta(std::string_view content) {
  return event("content", content);
}
std::string reasoning(std::string_view text) {
  return event("reasoning_content", text);
}

// Builds a complete response whose length is counted in bytes, so bodies in GBK, UTF-16 or UTF-8
// are announced correctly. An empty content type leaves that header out altogether.
std::string response(int status, std::string_view content_type, std::string_view body) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
  if (!content_type.empty()) head += "Content-Type: " + std::string(content_type) + "\r\n";
  return head + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
         std::string(body);
}

// Opens in binary so that bytes come back unchanged. A missing file gives an empty list, and a
// line feed at the very end adds no empty last line.
std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class RelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loopback only, whatever proxy the environment names.
    setenv("no_proxy", "*", 1);
    // The process id and the test name keep test processes that run side by side out of each
    // other's folders. The folder is cleared first in case an earlier process with the same id
    // left one behind.
    m_dir = std::filesystem::temp_directory_path() /
            ("relay_test_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    // Short enough that a stalled script ends its call quickly, yet above the longest pause (250
    // ms) in the scripts that must succeed under it. Lowering it below that pause makes those
    // streams end as silent.
    m_options.idle_limit = 300ms;
    m_options.log_path = m_dir / "stream_debug.log";
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // The values set here reappear literally in the expected bodies of `SendsTheExactRequest` and in
  // the start line of `WritesTheDebugLogLines`; change them together.
  static ChatRequest request_for(std::string url) {
    ChatRequest request;
    request.url = std::move(url);
    request.api_key = k_secret;
    request.model = "deepseek-chat";
    request.system_prompt = "你是写作助手";
    request.user_prompt = "写一段开头";
    request.temperature = 0.7;
    request.max_tokens = 2048;
    request.extra_body = nlohmann::json::object();
    return request;
  }

  // Uses the fixture's channel, which keeps its messages from call to call within a test. Tables
  // that compare messages for each case create a channel of their own instead.
  Result<std::string> run(const ChatRequest& request) {
    return stream_chat(request, m_channel, m_options);
  }

  std::vector<std::string> log() const { return read_lines(m_options.log_path); }

  // The key must appear in no answer and no log line, whatever happened.
  void expect_no_secret(const Result<std::string>& result) const {
    if (!result.ok()) {
      EXPECT_EQ(result.error().message().find(k_secret), std::string::npos);
    }
    for (const auto& line : log()) EXPECT_EQ(line.find(k_secret), std::string::npos) << line;
  }

  std::filesystem::path m_dir;
  RelayOptions m_options;
  RecordingChannel m_channel;
};

// One row of the streaming table. `messages` may hold pieces even when `ok` is false, because
// pieces delivered before a failure are not taken back.
struct StreamCase {
  const char* name;
  Script script;
  bool ok;
  std::string answer;  // the full text, or the error text
  std::vector<std::string> messages;
};

TEST_F(RelayTest, StreamsTheContentDeltasOfEachCompleteLine) {
  // The three UTF-8 bytes of one character, sent in three separate pieces below to show that
  // decoding waits for the whole line.
  const std::string zhong = "\xE4\xB8\xAD";
  // Together the rows fix the line rules: a line counts once its line feed has arrived,
  // surrounding white space is dropped, only the exact field name `data` is read, and only the
  // first choice's `content` is delivered. The stream ends with the connection, not with `[DONE]`.
  // An empty string is content, so two empty deltas succeed with an empty answer, while no delta
  // at all is an error. The keep-alive row stays silent for 3 × 200 ms = 600 ms in total, twice
  // the limit, and passes only because each piece restarts the count.
  const std::vector<StreamCase> cases = {
      {"comments, CRLF, data with and without a space, [DONE] does not end the stream",
       {send(sse_head() + ": keep-alive\n\n"), send(delta("你") + "\r\n"),
        send(R"(data:{"choices":[{"delta":{"content":"好"}}]})"
             "\r\n\r\n"),
        send("data: [DONE]\n\ndata:[DONE]\n"), pause(30ms), send(delta("！"))},
       true,
       "你好！",
       {"你", "好", "！"}},
      {"fields other than lower-case data are ignored",
       {send(sse_head() + "event: message\nid: 7\nretry: 10\n" +
             R"(DATA: {"choices":[{"delta":{"content":"x"}}]})"
             "\n" +
             R"(data : {"choices":[{"delta":{"content":"y"}}]})"
             "\n" +
             R"(: data: {"choices":[{"delta":{"content":"z"}}]})"
             "\n" +
             delta("ok"))},
       true,
       "ok",
       {"ok"}},
      {"white space around the line and the payload is removed",
       {send(sse_head() + "\xE3\x80\x80 data: \t" + R"({"choices":[{"delta":{"content":"a"}}]})" +
             " \xC2\xA0\r\n")},
       true,
       "a",
       {"a"}},
      {"a character split between pieces arrives whole",
       {send(sse_head() + R"(data: {"choices":[{"delta":{"content":")" + zhong.substr(0, 1)),
        pause(30ms), send(zhong.substr(1, 1)), pause(30ms), send(zhong.substr(2) + "文\"}}]}\r"),
        pause(30ms), send("\n")},
       true,
       "中文",
       {"中文"}},
      {"one piece holding many lines",
       {send(sse_head() + delta("一") + delta("二") + delta("三"))},
       true,
       "一二三",
       {"一", "二", "三"}},
      {"a last line without a line feed is dropped",
       {send(sse_head() + delta("a") + R"(data: {"choices":[{"delta":{"content":"b"}}]})")},
       true,
       "a",
       {"a"}},
      {"a lone last line without a line feed leaves no content",
       {send(sse_head() + R"(data: {"choices":[{"delta":{"content":"b"}}]})")},
       false,
       k_no_content_text,
       {}},
      {"empty content is sent and counted",
       {send(sse_head() + delta("") + delta(""))},
       true,
       "",
       {"", ""}},
      {"null content, other choices, invalid JSON and events without content are passed over",
       {send(sse_head() + R"(data: {"choices":[{"delta":{"content":null,"role":"assistant"}}]})" +
             "\n" + R"(data: {"choices":[{"delta":{}},{"delta":{"content":"second"}}]})" + "\n" +
             "data: {not json\ndata:\ndata: {\"usage\":{}}\n" + delta("fine"))},
       true,
       "fine",
       {"fine"}},
      {"reasoning is never sent",
       {send(sse_head() + reasoning("先想一想") + delta("答") + reasoning("再想"))},
       true,
       "答",
       {"答"}},
      {"reasoning only ends without content",
       {send(sse_head() + reasoning("思考") + reasoning("abc"))},
       false,
       k_no_content_text,
       {}},
      {"an error event with null ends the call, lines after it are not handled",
       {send(sse_head() + delta("前") + "data: {\"error\":null}\n" + delta("后"))},
       false,
       "流式响应返回错误",
       {"前"}},
      {"an error event with a string",
       {send(sse_head() + "data: {\"error\":\"boom\"}\n")},
       false,
       "流式响应返回错误",
       {}},
      {"an error event with a message",
       {send(sse_head() + R"(data: {"error":{"message":"额度已用完","code":429}})"
                          "\n")},
       false,
       "额度已用完",
       {}},
      {"an error event that echoes the key has it masked, also in the logged payload",
       {send(sse_head() + R"(data: {"error":{"message":"无效的密钥 )" + k_secret + "\"}}\n")},
       false,
       "无效的密钥 ***",
       {}},
      {"an error event whose message is not a string",
       {send(sse_head() + R"(data: {"error":{"message":5}})"
                          "\n")},
       false,
       "流式响应返回错误",
       {}},
      {"keep-alive pieces each restart the no-data limit",
       {send(sse_head() + delta("a")), pause(200ms), send(": ping\n"), pause(200ms),
        send(": ping\n"), pause(200ms), send(delta("b"))},
       true,
       "ab",
       {"a", "b"}},
      {"silence mid-stream ends the call after content was delivered",
       {send(sse_head() + delta("a")), stall()},
       false,
       k_idle_text,
       {"a"}},
      {"silence before the response head", {stall()}, false, k_idle_text, {}},
      {"silence after the head before any body",
       {send(sse_head()), stall()},
       false,
       k_idle_text,
       {}},
      {"an extraBody of stream false gives a plain JSON answer without events",
       {send(response(200, "application/json",
                      R"({"choices":[{"message":{"content":"整段回答"}}]})"))},
       false,
       k_no_content_text,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingChannel channel;
    ScriptServer server({c.script});
    const auto result = stream_chat(request_for(server.url()), channel, m_options);
    // Must be an ASSERT: it stops the test when success and failure are mixed up, before the next
    // line compares an answer with an error text. The streamed text says which of the two came
    // back.
    ASSERT_EQ(result.ok(), c.ok) << (result.ok() ? *result : result.error().message());
    EXPECT_EQ(result.ok() ? *result : result.error().message(), c.answer);
    EXPECT_EQ(channel.messages(), c.messages);
    // Looks through the log as well, which is the same path for every row of the table.
    expect_no_secret(result);
  }
}

// The answer is the status followed by the body's `error.message` if that is a string, and
// otherwise by the whole decoded body. For decoding, a byte-order mark wins over the declared
// charset, and an unknown charset falls back to UTF-8 with replacement characters. Masking of the
// key applies to the result.
TEST_F(RelayTest, ErrorStatusesAnswerWithTheDecodedBody) {
  // Ends with a line feed that must still be there in the answer, so the body may not be trimmed.
  const std::string page = "<html><body><h1>502 Bad Gateway</h1></body></html>\n";
  const struct {
    const char* name;
    std::string response;
    std::string answer;
  } cases[] = {
      {"401 with an error message",
       response(401, "application/json",
                R"({"error":{"message":"Invalid API key","type":"auth"}})"),
       "HTTP 401：Invalid API key"},
      {"500 with an empty body", response(500, "", ""), "HTTP 500："},
      {"502 with an HTML page, kept whole", response(502, "text/html", page), "HTTP 502：" + page},
      {"400 whose error message is not a string",
       response(400, "application/json", R"({"error":{"message":3}})"),
       R"(HTTP 400：{"error":{"message":3}})"},
      {"503 in GBK", response(503, "text/plain; charset=GBK", "\xB7\xFE\xCE\xF1\xB7\xB1\xC3\xA6"),
       "HTTP 503：服务繁忙"},
      {"429 with a UTF-16LE byte-order mark over the charset",
       response(429, "text/plain; charset=gbk", "\xFF\xFE\xF7\x8B\x42\x6C\xC7\x8F\x1A\x59"),
       "HTTP 429：请求过多"},
      {"404 in quoted UTF-16BE",
       response(404, "text/plain; charset=\"utf-16be\"", "\x67\x2A\x62\x7E\x52\x30"),
       "HTTP 404：未找到"},
      {"403 with an unknown charset read as UTF-8 with replacements",
       response(403, "text/plain; charset=x-unknown", "bad \xFF byte"),
       "HTTP 403：bad \xEF\xBF\xBD byte"},
      {"a redirect without a location is the final answer", response(302, "", "moved"),
       "HTTP 302：moved"},
      {"a body that echoes the key has it masked",
       response(401, "text/plain", "bad key " + std::string(k_secret) + "!"),
       "HTTP 401：bad key ***!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptServer server({{send(c.response)}});
    const auto result = run(request_for(server.url()));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), c.answer);
    expect_no_secret(result);
  }
}

// The head announces 100 bytes, but only the 7 of `partial` arrive before the silence. The status
// is already known and stays the answer; the fragment is dropped, and the no-data text is not
// used.
TEST_F(RelayTest, ErrorBodyThatStallsCountsAsUnread) {
  ScriptServer server({{send("HTTP/1.1 500 Oops\r\nContent-Length: 100\r\n\r\npartial"), stall()}});
  const auto result = run(request_for(server.url()));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "HTTP 500：");
}

TEST_F(RelayTest, TransportFailures) {
  // A port that was open a moment ago and is closed now refuses connections.
  std::string refused_url;
  {
    // The inner scope destroys the server and so closes its port, while the copied address lives
    // on for the table.
    ScriptServer gone(std::vector<Script>{});
    refused_url = gone.url();
  }
  // The pause gives the client time to read the first piece. A reset that follows at once may
  // discard data still waiting in the receiver's buffer, and the expected `a` would then be lost.
  ScriptServer reset_mid_stream({{send(sse_head() + delta("a")), pause(20ms), reset_connection()}});
  // Far fewer bytes than the announced 500 arrive, so the close counts as a break and not as the
  // end of the stream. The head has no Content-Type, and the piece is delivered all the same.
  ScriptServer short_body({{send("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n" + delta("a")),
                            pause(20ms), close_connection()}});
  ScriptServer no_reply({{close_connection()}});
  const struct {
    const char* name;
    std::string url;
    // Only the start of the text is fixed, since the detail after it comes from the client. The
    // first words tell a request that got no response from one that broke while its body was being
    // read.
    std::string prefix;
    std::vector<std::string> messages;
  } cases[] = {
      {"connection refused",
       refused_url,
       "网络请求失败：error sending request for url (" + refused_url + "): ",
       {}},
      {"closed without an answer",
       no_reply.url(),
       "网络请求失败：error sending request for url (" + no_reply.url() + "): ",
       {}},
      {"reset mid-stream",
       reset_mid_stream.url(),
       "网络连接中断：request or response body error for url (" + reset_mid_stream.url() + "): ",
       {"a"}},
      {"closed before the announced length",
       short_body.url(),
       "网络连接中断：request or response body error for url (" + short_body.url() + "): ",
       {"a"}},
      {"a scheme other than http and https",
       "file:///etc/hostname",
       "网络请求失败：builder error for url (file:///etc/hostname): ",
       {}},
      {"not an address", "not a url", "网络请求失败：", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingChannel channel;
    const auto result = stream_chat(request_for(c.url), channel, m_options);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().message().starts_with(c.prefix)) << result.error().message();
    // Something must follow the prefix, so an error that lost its detail fails here even though
    // the prefix matches.
    EXPECT_GT(result.error().message().size(), c.prefix.size()) << "the client's detail";
    EXPECT_EQ(channel.messages(), c.messages);
    expect_no_secret(result);
  }
}

TEST_F(RelayTest, RedirectsAreFollowedOnlyToHttpAddresses) {
  ScriptServer target({{send(sse_head() + delta("到了"))}});
  ScriptServer to_http({{send("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + target.url() +
                              "\r\nContent-Length: 0\r\n\r\n")}});
  auto result = run(request_for(to_http.url()));
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(*result, "到了");
  // A 307 keeps the method and the body.
  ASSERT_EQ(target.requests().size(), 1u);
  EXPECT_TRUE(target.requests()[0].starts_with("POST /v1/chat/completions HTTP/1.1\r\n"));
  // Adding 4 steps over the blank line that ends the head, so the two bodies are compared without
  // their differing headers.
  EXPECT_EQ(target.requests()[0].substr(target.requests()[0].find("\r\n\r\n") + 4),
            to_http.requests()[0].substr(to_http.requests()[0].find("\r\n\r\n") + 4));
  // The key is not handed to another origin (here: another port).
  EXPECT_NE(to_http.requests()[0].find("Authorization: Bearer "), std::string::npos);
  EXPECT_EQ(target.requests()[0].find("Authorization:"), std::string::npos);

  // Only 301, 302, 303, 307 and 308 are followed: any other status with a location is the final
  // answer, and its location gets no request. (The client drops the body of a response it would
  // follow, so the answer carries none.)
  ScriptServer elsewhere({{send(sse_head() + delta("不该到这里"))}});
  ScriptServer choices({{send("HTTP/1.1 300 Multiple Choices\r\nLocation: " + elsewhere.url() +
                              "\r\nContent-Length: 5\r\n\r\nmoved")}});
  result = run(request_for(choices.url()));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "HTTP 300：");
  // A connection that was opened but carried no request may be recorded as an empty string, so the
  // list need not be empty; it may just hold no bytes.
  for (const auto& request : elsewhere.requests()) EXPECT_EQ(request, "") << "nothing is sent";

  ScriptServer to_file({{send(
      "HTTP/1.1 302 Found\r\nLocation: file:///etc/hostname\r\nContent-Length: 0\r\n\r\n")}});
  // The target's scheme is refused, and the error names the address that sent the redirect, not
  // the `file:` address it pointed to.
  result = run(request_for(to_file.url()));
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().message().starts_with(
      "网络请求失败：error following redirect for url (" + to_file.url() + "): "))
      << result.error().message();
}

// Bodies are compared byte for byte. That works because `nlohmann::json` keeps object members
// sorted by key, at every depth, as with `{"z":1,"b":2}` going out as `{"b":2,"z":1}`. Extra
// members replace whole top-level members, even `messages` and `stream`, and an extra body that is
// not an object adds nothing.
TEST_F(RelayTest, SendsTheExactRequest) {
  const struct {
    const char* name;
    nlohmann::json extra_body;
    std::string body;
  } cases[] = {
      {"empty extra body", nlohmann::json::object(),
       R"({"max_tokens":2048,"messages":[{"content":"你是写作助手","role":"system"},)"
       R"({"content":"写一段开头","role":"user"}],"model":"deepseek-chat","stream":true,)"
       R"("temperature":0.7})"},
      {"null extra body", nullptr,
       R"({"max_tokens":2048,"messages":[{"content":"你是写作助手","role":"system"},)"
       R"({"content":"写一段开头","role":"user"}],"model":"deepseek-chat","stream":true,)"
       R"("temperature":0.7})"},
      {"an array adds nothing", nlohmann::json::array({1, 2}),
       R"({"max_tokens":2048,"messages":[{"content":"你是写作助手","role":"system"},)"
       R"({"content":"写一段开头","role":"user"}],"model":"deepseek-chat","stream":true,)"
       R"("temperature":0.7})"},
      {"members merged in key order, replacing",
       nlohmann::json::parse(R"({"top_p":0.9,"stream":false,"enable_thinking":true,
                                 "messages":"replaced","a":{"z":1,"b":2}})"),
       R"({"a":{"b":2,"z":1},"enable_thinking":true,"max_tokens":2048,"messages":"replaced",)"
       R"("model":"deepseek-chat","stream":false,"temperature":0.7,"top_p":0.9})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptServer server({{send(sse_head() + delta("x"))}});
    // The path, the query and its `%20` must reach the server exactly as written, neither decoded
    // nor escaped a second time.
    auto request = request_for(server.url("/api/v3/chat/completions?tenant=a%20b"));
    request.extra_body = c.extra_body;
    ASSERT_TRUE(run(request).ok());
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string raw = server.requests()[0];
    const auto head_end = raw.find("\r\n\r\n");
    // Keeps the CRLF of the last header line, so the searches below, which want a CRLF on both
    // sides, find a header in any position but the request line.
    const std::string head = raw.substr(0, head_end + 2);
    EXPECT_EQ(raw.substr(head_end + 4), c.body);
    EXPECT_TRUE(head.starts_with("POST /api/v3/chat/completions?tenant=a%20b HTTP/1.1\r\n"));
    EXPECT_NE(head.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
    EXPECT_NE(head.find("\r\nAuthorization: Bearer " + std::string(k_secret) + "\r\n"),
              std::string::npos);
    EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n"),
              std::string::npos);
    // An `Expect: 100-continue` header asks for an interim answer before the body follows, and the
    // script here sends none.
    EXPECT_EQ(head.find("Expect:"), std::string::npos);
    EXPECT_EQ(head.find("User-Agent:"), std::string::npos);
  }
}

TEST_F(RelayTest, AuthorizationHeaderOnlyForAUsableKey) {
  // Empty: no header. Tab: allowed in a header value.
  for (const std::string& key : {std::string(), std::string("sk-a\tb")}) {
    SCOPED_TRACE(key);
    ScriptServer server({{send(sse_head() + delta("x"))}});
    auto request = request_for(server.url());
    request.api_key = key;
    ASSERT_TRUE(run(request).ok());
    const std::string raw = server.requests()[0];
    // Compares two conditions at once: the header is present exactly when the key is not empty.
    EXPECT_EQ(raw.find("Authorization:") != std::string::npos, !key.empty());
    if (!key.empty()) {
      EXPECT_NE(raw.find("Authorization: Bearer " + key + "\r\n"), std::string::npos);
    }
  }
  // A control byte ends the call before anything is sent.
  for (const std::string& key :
       {std::string("sk-a\nX-Injected: 1"), std::string("sk-a\rb"), std::string("sk-a\0b", 6),
        std::string("sk-\x1b"), std::string("sk-\x7f")}) {
    // Dumped as JSON so that line breaks, NUL and escape bytes show up readable in the trace. The
    // key with the NUL is built with an explicit length of 6, as it would otherwise end at that
    // byte.
    SCOPED_TRACE(nlohmann::json(key).dump());
    ScriptServer server({{send(sse_head() + delta("x"))}});
    auto request = request_for(server.url());
    request.api_key = key;
    const auto result = run(request);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code(), ErrorCode::invalid_argument);
    // Searches for the prefix shared by all these keys, so even a shortened key in the text is
    // caught.
    EXPECT_EQ(result.error().message().find("sk-"), std::string::npos);
    // Zero connections shows that the key is checked before the client reaches out, not merely
    // before the header is written.
    EXPECT_EQ(server.connections(), 0u);
    const auto lines = log();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "ERROR " + result.error().message());
    for (const auto& line : lines) EXPECT_EQ(line.find("sk-"), std::string::npos);
    // Clears the log so that the next key is judged by its own lines alone.
    std::filesystem::remove(m_options.log_path);
  }
}

TEST_F(RelayTest, WritesTheDebugLogLines) {
  // The payload is 33 characters of JSON, 650 of `x` and 5 closing ones, 688 in all. Its logged
  // form stops at 600, after 567 of the `x`, yet `total_chars=650` shows that the parser was given
  // the whole payload.
  const std::string first_payload =
      R"({"choices":[{"delta":{"content":")" + std::string(650, 'x') + "\"}}]}";
  const struct {
    const char* name;
    Script script;
    nlohmann::json extra_body;
    // Expected lines after the start line. Counts are in characters, not bytes: `你好` and `!` make
    // `total_chars=3` although they take 7 bytes in UTF-8. `[DONE]` does not count as first data,
    // and an empty payload does. A stream that ends without content writes both its end line and
    // an error line, while an error event or status writes only the error.
    std::vector<std::string> after_start;
  } cases[] = {
      {"a normal stream",
       {send(sse_head() + ": hi\ndata: [DONE]\n" + delta("你好") + reasoning("想") + delta("!"))},
       nlohmann::json::object(),
       {"HTTP status = 200", R"(RAW first data: {"choices":[{"delta":{"content":"你好"}}]})",
        "=== end | content_chunks=2 reasoning_chars=1 total_chars=3"}},
      {"the first payload is cut to 600 characters, before it is parsed",
       {send(sse_head() + "data: " + first_payload + "\n")},
       nullptr,
       {"HTTP status = 200", "RAW first data: " + first_payload.substr(0, 600),
        "=== end | content_chunks=1 reasoning_chars=0 total_chars=650"}},
      {"an empty first payload, then reasoning only",
       {send(sse_head() + "data:\n" + reasoning("深度思考"))},
       nlohmann::json::object(),
       {"HTTP status = 200",
        "RAW first data: ", "=== end | content_chunks=0 reasoning_chars=4 total_chars=0",
        std::string("ERROR ") + k_no_content_text + " reasoning_chars=4"}},
      {"an error event",
       {send(sse_head() + R"(data: {"error":{"message":"坏了"}})"
                          "\n")},
       nlohmann::json::object(),
       {"HTTP status = 200", R"(RAW first data: {"error":{"message":"坏了"}})",
        "ERROR stream 坏了"}},
      {"an error status",
       {send(response(401, "application/json", R"({"error":{"message":"no"}})"))},
       nlohmann::json::object(),
       {"HTTP status = 401", "ERROR HTTP 401：no"}},
      {"silence before the head",
       {stall()},
       nlohmann::json::object(),
       {std::string("ERROR ") + k_idle_text}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed first because the checks below read the start line at index 0.
    std::filesystem::remove(m_options.log_path);
    ScriptServer server({c.script});
    auto request = request_for(server.url());
    request.extra_body = c.extra_body;
    const auto result = run(request);
    const auto lines = log();
    ASSERT_FALSE(lines.empty());
    // Checked apart from the table because the server's address is known only now. A null extra
    // body is logged as `null`, not as an empty object.
    EXPECT_EQ(lines[0],
              "=== start | url=" + server.url() +
                  " model=deepseek-chat max_tokens=2048 extra_body=" + c.extra_body.dump());
    // Compares the whole remainder, so an additional line fails the test just as a missing one
    // does.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), c.after_start);
    expect_no_secret(result);
  }
}

TEST_F(RelayTest, ChannelFailureEndsTheCallWithItsText) {
  // The provider would go on for a long time; the request ends at the send the page refused.
  ScriptServer server({{send(sse_head() + delta("一")), pause(50ms), send(delta("二")), stall()}});
  // The first piece has index 0 and is recorded; the second has index 1 and is refused.
  m_channel.fail_at = 1;
  // Far above the 5 s allowed below, so the no-data limit cannot be what ends the request.
  m_options.idle_limit = 30s;
  const auto result = run(request_for(server.url()));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "页面已关闭");
  EXPECT_TRUE(server.wait_ended_by_client(1, 5s));
  EXPECT_EQ(m_channel.messages(), std::vector<std::string>{"一"});
  // A call ended by its channel writes neither an end line nor an error line; its log just stops.
  for (const auto& line : log()) EXPECT_FALSE(line.starts_with("=== end")) << line;
  EXPECT_FALSE(log().back().starts_with("ERROR")) << "a channel failure is not logged";
}

TEST_F(RelayTest, ACallWhoseChannelClosedEndsWhileTheProviderIsSilent) {
  // A model that thinks for minutes sends nothing; the request still ends soon after nobody
  // reads its channel any more.
  ScriptServer server({{send(sse_head() + delta("一")), stall()}});
  // Keeps the no-data limit out of the way: only the closed channel can end the call within the
  // times checked below.
  m_options.idle_limit = 60s;
  // Written by the other thread and read only after the join, so it needs no lock. It is optional
  // because there is no result to hold before the call returns.
  std::optional<Result<std::string>> result;
  std::thread call([&] { result = run(request_for(server.url())); });
  while (m_channel.messages().empty()) std::this_thread::sleep_for(5ms);
  const auto closed_at = std::chrono::steady_clock::now();
  // Set only once the first piece has arrived, so the call is in mid-stream. The server sends
  // nothing more, hence no send is left to fail and the closed page has to be noticed through
  // `status()`.
  m_channel.closed = true;
  EXPECT_TRUE(server.wait_ended_by_client(1, 10s));
  call.join();
  EXPECT_LT(std::chrono::steady_clock::now() - closed_at, 5s);
  ASSERT_FALSE(result->ok());
  EXPECT_EQ(result->error().message(), "页面已关闭");
}

TEST_F(RelayTest, LogGoesToTheDataFolderAndItsFailuresAreIgnored) {
  ScriptServer server({{send(sse_head() + delta("x"))}});
  // Copied into a string because the pointer from `getenv` may no longer be valid after the
  // `setenv` below.
  const auto saved = std::getenv("LOCALAPPDATA")
                         ? std::optional<std::string>(std::getenv("LOCALAPPDATA"))
                         : std::nullopt;
  setenv("LOCALAPPDATA", (m_dir / "appdata").c_str(), 1);
  RelayOptions options = m_options;
  // An empty path makes the relay pick the folder from the environment. Nothing here creates that
  // folder, so the relay has to do it before it writes.
  options.log_path.clear();
  auto result = stream_chat(request_for(server.url()), m_channel, options);
  // The variable is restored before the first ASSERT, which would leave the function on failure
  // and let the changed value reach later tests.
  if (saved) {
    setenv("LOCALAPPDATA", saved->c_str(), 1);
  } else {
    unsetenv("LOCALAPPDATA");
  }
  ASSERT_TRUE(result.ok());
  // The four lines are the start, the status, the first data and the end.
  EXPECT_EQ(read_lines(m_dir / "appdata" / "sivelo-creator" / "stream_debug.log").size(), 4u);

  // A log path that is a folder cannot be written; the call does not notice.
  options.log_path = m_dir;
  result = stream_chat(request_for(server.url()), m_channel, options);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, "x");
}

// Threads of this process, leaving out those that serve a test server's connections.
std::size_t own_threads() {
  std::size_t count = 0;
  // Linux lists one entry for each thread here, with its name in `comm`. A thread that ends
  // between the listing and the read gives an empty name and is still counted.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name != "script-server") ++count;
  }
  return count;
}

TEST_F(RelayTest, StreamsInFlightShareOneThreadAndShutdownEndsThemUnanswered) {
  constexpr std::size_t k_calls = 200;
  ScriptServer server({{send(sse_head() + delta("一")), stall()}});
  RelayOptions options = m_options;
  // Long enough that none of the stalled streams times out while the others are still starting.
  options.idle_limit = 60s;
  std::vector<std::shared_ptr<RecordingChannel>> channels;
  // Atomic because answers may come from the loop's thread, and declared before the loop so that
  // it outlives the callbacks that refer to it.
  std::atomic<int> answered{0};
  // Taken before the loop exists, so any growth seen later belongs to the loop.
  const std::size_t before = own_threads();
  {
    RelayLoop loop;
    for (std::size_t i = 0; i < k_calls; ++i) {
      channels.push_back(std::make_shared<RecordingChannel>());
      loop.start(request_for(server.url()), channels.back(), options,
                 [&answered](Result<std::string>) { ++answered; });
    }
    // Every stream has had its first piece: all of them are in flight at once.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    const auto all_started = [&] {
      for (const auto& channel : channels)
        if (channel->messages().empty()) return false;
      return true;
    };
    while (!all_started() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    // If some stream never started, the counts below would mean nothing, so the test stops here.
    ASSERT_TRUE(all_started());
    EXPECT_LE(own_threads(), before + 1) << "one thread, the loop's, for all streams";
    EXPECT_EQ(loop.active_calls(), k_calls);

    // Shut down: every request ends at once, and no call is answered any more.
    EXPECT_TRUE(loop.shutdown(5s));
    EXPECT_TRUE(server.wait_ended_by_client(k_calls, 10s)) << server.ended_by_client();
    EXPECT_EQ(loop.active_calls(), 0u);
    // Starting a call after the shutdown must do nothing visible: no connection and no answer. The
    // two checks after the block prove it.
    loop.start(request_for(server.url()), channels[0], options,
               [&answered](Result<std::string>) { ++answered; });
  }
  // Checked once the loop is destroyed, so an answer given during its destruction would count too.
  EXPECT_EQ(answered.load(), 0);
  // Exactly the 200 calls from before the shutdown; the late one would make it 201.
  EXPECT_EQ(server.connections(), k_calls);
}

TEST_F(RelayTest, CallsRunIndependentlyAtTheSameTime) {
  constexpr int k_calls = 6;
  std::vector<std::unique_ptr<ScriptServer>> servers;
  for (int i = 0; i < k_calls; ++i)
    servers.push_back(std::make_unique<ScriptServer>(std::vector<Script>{
        {send(sse_head() + delta(std::to_string(i))), pause(250ms), send(delta("."))}}));
  // Sized up front so that each thread writes only to its own slot and the vector never moves; the
  // slots are read after the joins.
  std::vector<std::optional<Result<std::string>>> results(k_calls);
  // Built at full size in one step because a channel holds a mutex and an atomic and so can be
  // neither copied nor moved.
  std::vector<RecordingChannel> channels(k_calls);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int i = 0; i < k_calls; ++i)
    threads.emplace_back([&, i] {
      results[i] = stream_chat(request_for(servers[i]->url()), channels[i], m_options);
    });
  for (auto& t : threads) t.join();
  // One after another, the six pauses alone would take 6 × 250 ms = 1500 ms. The bound of 750 ms
  // leaves room for a slow machine and still rules that out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 250ms * 3);
  for (int i = 0; i < k_calls; ++i) {
    ASSERT_TRUE(results[i]->ok());
    // The first star opens the optional, the second the result inside it.
    EXPECT_EQ(**results[i], std::to_string(i) + ".");
    EXPECT_EQ(channels[i].messages(), (std::vector<std::string>{std::to_string(i), "."}));
  }
}

}  // namespace
}  // namespace inkmere
