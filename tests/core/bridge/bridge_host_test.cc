/*
 * Drives the bridge between page and host without a web view: texts go in as the page would post
 * them, and the scripts meant for the page are collected and parsed back. A message is parsed,
 * checked for origin and permission, and run as a command whose reply and channels push entries
 * into a PageOutbox. Its flush waits in QueueMainThread, so a test sees nothing in Page before it
 * drains. Each entry is an array led by its kind: 0 a channel message, 1 a result, 2 an error, 3 a
 * run of one channel's messages.
 */
#include "core/bridge/bridge_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>

#include "core/base/file_io.h"
#include "core/config/app_origin.h"
#include "support/script_server.h"
#include "support/test_support.h"

namespace inkmere {
namespace {

using ::testing::ElementsAre;

// The main thread of the tests: posted work waits until the test drains it.
class QueueMainThread final : public MainThread {
 public:
  void post(std::function<void()> work) override {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(work));
  }
  // Runs work until the queue is empty, including what that work posts itself, and returns how
  // many pieces ran; the tests read a 0 as proof that no flush was posted.
  std::size_t drain() {
    std::size_t ran = 0;
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard lock(m_mutex);
        if (m_queue.empty()) return ran;
        work = std::move(m_queue.front());
        m_queue.pop_front();
      }
      // Called outside the lock, because the work may post again and the mutex is not recursive:
      // holding it here would deadlock.
      work();
      ++ran;
    }
  }

 private:
  std::mutex m_mutex;
  std::deque<std::function<void()>> m_queue;
};

// The task is finished before spawn() returns, so whatever it pushes is already queued when the
// caller goes on.
class InlineTasks final : public TaskRunner {
 public:
  void spawn(std::function<void()> task) override { task(); }
};

// Collects the scripts the outbox evaluates and reads their entries back.
struct Page {
  std::vector<std::string> scripts;

  // A page that runs each script at once.
  PageOutbox::Evaluate evaluate() {
    // Calling delivered() at once tells the outbox that the page is idle again, so a later push
    // can post a new flush. The lambda holds `this`, so the Page has to outlive the outbox that
    // uses it.
    return [this](std::string script, std::function<void()> delivered) {
      scripts.push_back(std::move(script));
      delivered();
    };
  }

  // The [token, [entries]] segments of every script so far, in delivery order.
  std::vector<nlohmann::json> segments() const {
    // The script is a guarded call that does nothing in a page without the receiver. What stands
    // between this prefix and the closing ");" is JSON; the 2 subtracted below is the length of
    // that ending.
    static constexpr std::string_view prefix = "window.__SIVELO__&&window.__SIVELO__.__deliver(";
    std::vector<nlohmann::json> out;
    for (const auto& script : scripts) {
      EXPECT_TRUE(script.starts_with(prefix)) << script;
      EXPECT_TRUE(script.ends_with(");")) << script;
      const auto body = script.substr(prefix.size(), script.size() - prefix.size() - 2);
      for (auto& segment : nlohmann::json::parse(body)) out.push_back(segment);
    }
    return out;
  }

  // The entries of the segments for `token`, in delivery order; a run of one channel's messages
  // (kind 3) as one entry per message (kind 0).
  std::vector<nlohmann::json> entries(std::string_view token = k_token) const {
    std::vector<nlohmann::json> out;
    for (const auto& segment : segments()) {
      if (segment[0] != token) continue;
      for (const auto& entry : segment[1]) {
        if (entry[0] != 3) {
          out.push_back(entry);
          continue;
        }
        // [3,"1",["a","b"]] becomes [0,"1","a"] and [0,"1","b"], so a test need not care how the
        // outbox grouped the messages.
        for (const auto& message : entry[2]) out.push_back({0, entry[1], message});
      }
    }
    return out;
  }

  static constexpr std::string_view k_token = "doc-1";
};

// The epoch ties a push to one page load and goes stale with begin_document(), so tests read it
// from the outbox at the moment they need it; the token heads the segment the page receives.
PageDocument document(std::uint64_t epoch, std::string token = std::string(Page::k_token)) {
  return {epoch, std::move(token)};
};

TEST(ParsePageCall, ReadsCallsAndNamesWhatIsWrong) {
  struct Case {
    std::string_view text;
    std::string error;  // empty: parses
    std::optional<std::uint64_t> id;
  };
  // The id is checked before the token: {"cmd":"x"} lacks both and is refused for its id. Missing
  // and null `args` are accepted and read as an object, while an array is refused. A token may be
  // neither empty nor hold a dot.
  const Case cases[] = {
      {R"({"id":7,"doc":"a-1","cmd":"list_projects","args":{}})", "", 7},
      {R"({"id":8,"doc":"a-1","cmd":"list_projects"})", "", 8},
      {R"({"id":9,"doc":"a-1","cmd":"list_projects","args":null})", "", 9},
      {"not json", "invalid IPC message: not JSON", std::nullopt},
      {"[1,2]", "invalid IPC message: not an object", std::nullopt},
      {R"({"cmd":"x"})", "invalid IPC message: `id` must be a non-negative integer", std::nullopt},
      {R"({"id":-1,"cmd":"x"})", "invalid IPC message: `id` must be a non-negative integer",
       std::nullopt},
      {R"({"id":1.5,"cmd":"x"})", "invalid IPC message: `id` must be a non-negative integer",
       std::nullopt},
      {R"({"id":2,"cmd":"x"})", "invalid IPC message: `doc` must be a document token", 2},
      {R"({"id":2,"doc":"","cmd":"x"})", "invalid IPC message: `doc` must be a document token", 2},
      {R"({"id":2,"doc":"a.b","cmd":"x"})", "invalid IPC message: `doc` must be a document token",
       2},
      {R"({"id":3,"doc":"a","cmd":5})", "invalid IPC message: `cmd` must be a string", 3},
      {R"({"id":4,"doc":"a","cmd":"x","args":[1]})",
       "invalid IPC message: `args` must be an object", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<std::uint64_t> id;
    auto call = parse_page_call(c.text, &id);
    // The id is handed out even when a later check fails: {"id":2,"cmd":"x"} gives 2, so the error
    // can be sent back to the call that caused it. A text refused at its id or before leaves it
    // unset.
    EXPECT_EQ(id, c.id);
    if (c.error.empty()) {
      ASSERT_TRUE(call.ok()) << call.error().message();
      EXPECT_EQ(call->command, "list_projects");
      EXPECT_EQ(call->document, "a-1");
      EXPECT_TRUE(call->args.is_object());
    } else {
      ASSERT_FALSE(call.ok());
      EXPECT_EQ(call.error().message(), c.error);
    }
  }
}

// A call whose `args` hold `depth` levels of arrays below the message itself.
std::string nested_call(std::size_t depth, std::string_view command = "list_projects",
                        std::string_view key = "input") {
  // With depth 2 the text ends in "args":{"input":[[]]}}. It is put together as plain characters,
  // so that writing 100'000 levels takes no recursion here.
  std::string text = R"({"id":9,"doc":"doc-1","cmd":")" + std::string(command) + R"(","args":{")" +
                     std::string(key) + R"(":)";
  text.append(depth, '[');
  text.append(depth, ']');
  return text + "}}";
}

TEST(ParsePageCall, ARefusedDeepCallKeepsItsIdAndToken) {
  // The message and `args` are two levels; 510 arrays below them reach the limit exactly.
  EXPECT_TRUE(parse_page_call(nested_call(510)).ok());
  // 511 is the first depth over the limit, since 2 + 511 = 513; 100'000 is deep enough to exhaust
  // the stack of code that walks the value recursively.
  for (const std::size_t depth : {511u, 100'000u}) {
    SCOPED_TRACE(depth);
    std::optional<std::uint64_t> id;
    std::string token;
    auto call = parse_page_call(nested_call(depth), &id, &token);
    ASSERT_FALSE(call.ok());
    EXPECT_EQ(call.error().message(), "invalid IPC message: nested deeper than 512 levels");
    // Both are filled in although the call is refused: without them the refusal could not be
    // addressed to the document and call that wait for it.
    EXPECT_EQ(id, 9u);
    EXPECT_EQ(token, "doc-1");
  }
  // Brackets inside strings do not nest.
  const std::string brackets =
      R"({"id":1,"doc":"d","cmd":"x","args":{"t":")" + std::string(2000, '[') + R"(\"]"}})";
  // The 2000 brackets sit in one string, and the escaped quote near its end must not close it, so
  // a count of the depth has to follow both strings and escapes.
  auto plain = parse_page_call(brackets);
  EXPECT_TRUE(plain.ok()) << plain.error().message();
}

TEST(ParsePageCall, ReadsTheClosingOfAChannel) {
  auto closed = parse_page_call(R"({"doc":"doc-1","closeChannel":12})");
  ASSERT_TRUE(closed.ok()) << closed.error().message();
  // The number 12 comes out as the text "12", the form in which channels are opened. In the
  // message itself a string is refused, and so is a missing token or one with a space.
  EXPECT_EQ(closed->closed_channel, "12");
  EXPECT_EQ(closed->document, "doc-1");
  for (const char* text : {R"({"doc":"doc-1","closeChannel":"12"})", R"({"closeChannel":12})",
                           R"({"doc":"a b","closeChannel":12})"}) {
    SCOPED_TRACE(text);
    auto bad = parse_page_call(text);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message(),
              "invalid IPC message: a channel to close needs its id and token");
  }
}

TEST(JsonForScript, EscapesWhatWouldBreakOrEndTheScript) {
  EXPECT_EQ(json_for_script("a\u2028b\u2029c"), R"("a\u2028b\u2029c")");
  EXPECT_EQ(json_for_script("</script><b>"), R"("\u003c/script><b>")");
  EXPECT_EQ(json_for_script("引号\"与\\"), R"("引号\"与\\")");
  // Invalid UTF-8 from a provider must not throw; it is replaced.
  EXPECT_EQ(json_for_script(std::string("ok\xFF")), "\"ok\xEF\xBF\xBD\"");

  // The one-pass writer of channel texts gives the same bytes for every text.
  const std::string texts[] = {"a\u2028b\u2029c",
                               "</script><b>",
                               "引号\"与\\",
                               "ok\xFF",
                               std::string("\x01\b\f\n\r\t\x1f\x7f\0", 9),
                               "<<//",
                               "\xE2\x80",
                               "😀 \xF0\x9F",
                               ""};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    std::string written;
    append_script_string(written, text);
    // json_for_script() is the reference, quotes included: a change to the escaping of one
    // function has to be made in the other too.
    EXPECT_EQ(written, json_for_script(nlohmann::json(text)));
  }
}

TEST(PageOutbox, DeliversInProducedOrderInFewScripts) {
  QueueMainThread main_thread;
  Page page;
  auto outbox = std::make_shared<PageOutbox>(main_thread, page.evaluate());
  const auto doc = document(outbox->epoch());

  // A stream on another thread: many chunks, then the reply; meanwhile the main thread answers
  // a quick call of its own.
  constexpr int k_chunks = 5000;
  // Order is kept for each producing thread: the chunks stay in sequence with reply 2 after them,
  // while reply 3 comes from the main thread and may land anywhere between, so the loop below
  // accepts it at any place.
  std::thread stream([&] {
    for (int i = 0; i < k_chunks; ++i)
      ASSERT_TRUE(outbox->push_channel_message(doc, "1", std::to_string(i)).ok());
    outbox->push_reply(doc, 2, true, "whole text");
  });
  outbox->push_reply(doc, 3, false, "Command nope not found");
  stream.join();
  main_thread.drain();

  // One flush was posted for everything queued before it ran.
  EXPECT_EQ(page.scripts.size(), 1u);
  const auto entries = page.entries();
  // entries() has unfolded the runs, so 5000 chunks and two replies make 5002.
  ASSERT_EQ(entries.size(), k_chunks + 2u);
  int next_chunk = 0;
  bool stream_replied = false;
  for (const auto& entry : entries) {
    if (entry[0] == 0) {
      EXPECT_FALSE(stream_replied) << "a chunk came after its call's reply";
      EXPECT_EQ(entry[1], "1");
      EXPECT_EQ(entry[2], std::to_string(next_chunk++));
    } else if (entry[1] == 2) {
      EXPECT_EQ(entry, nlohmann::json::parse(R"([1,2,"whole text"])"));
      stream_replied = true;
    } else {
      EXPECT_EQ(entry, nlohmann::json::parse(R"([2,3,"Command nope not found"])"));
    }
  }
  EXPECT_EQ(next_chunk, k_chunks);
  EXPECT_TRUE(stream_replied);

  // Pushes after a flush post a new one.
  outbox->push_reply(doc, 4, true, nullptr);
  EXPECT_EQ(main_thread.drain(), 1u);
  EXPECT_EQ(page.scripts.size(), 2u);
}

TEST(PageOutbox, WhileThePageRunsAScriptTheRestWaitsAndGoesInOne) {
  QueueMainThread main_thread;
  std::vector<std::string> scripts;
  std::vector<std::function<void()>> running;  // scripts the page has not finished
  // This page keeps each `delivered` instead of calling it, so the test decides when a script has
  // finished.
  auto outbox = std::make_shared<PageOutbox>(
      main_thread, [&](std::string script, std::function<void()> delivered) {
        scripts.push_back(std::move(script));
        running.push_back(std::move(delivered));
      });
  const auto doc = document(outbox->epoch());
  ASSERT_TRUE(outbox->push_channel_message(doc, "1", "一").ok());
  main_thread.drain();
  ASSERT_EQ(scripts.size(), 1u);

  // A fast stream while the page is busy: nothing more is sent until it is done.
  for (int i = 0; i < 100; ++i)
    ASSERT_TRUE(outbox->push_channel_message(doc, "1", std::to_string(i)).ok());
  outbox->push_reply(doc, 2, true, "全文");
  // A count of 0 means that no flush was even posted: while a script is out, pushes are only
  // queued.
  EXPECT_EQ(main_thread.drain(), 0u);
  EXPECT_EQ(scripts.size(), 1u);
  // Reporting the first script as done lets the outbox post a flush for what has piled up, 100
  // messages and one reply, which then leave together.
  running.front()();
  main_thread.drain();
  ASSERT_EQ(scripts.size(), 2u);
  // The run of the channel's messages is one entry, the reply after it.
  std::string expected = R"(window.__SIVELO__&&window.__SIVELO__.__deliver([["doc-1",[[3,"1",[)";
  // Writes "0","1" and so on up to "99", with a comma before each one but the first.
  for (int i = 0; i < 100; ++i) expected += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
  expected += R"(]],[1,2,"全文"]]]]);)";
  EXPECT_EQ(scripts[1], expected);

  // A new document does not wait for a script of the one before.
  ASSERT_EQ(running.size(), 2u);
  outbox->begin_document();
  const auto next = document(outbox->epoch());
  ASSERT_TRUE(outbox->push_channel_message(next, "1", "新").ok());
  main_thread.drain();
  EXPECT_EQ(scripts.size(), 3u);
  running[1]();  // the old document's script ends late: it changes nothing
  // The third script, the new document's first, is still running, so this push has to wait. Had
  // the late running[1]() counted for the new document, a flush would be posted here and the next
  // line would not see 0.
  ASSERT_TRUE(outbox->push_channel_message(next, "1", "再").ok());
  EXPECT_EQ(main_thread.drain(), 0u);
  running[2]();
  main_thread.drain();
  EXPECT_EQ(scripts.size(), 4u);
}

TEST(PageOutbox, NothingOfAnEarlierDocumentReachesTheNextOne) {
  QueueMainThread main_thread;
  Page page;
  auto outbox = std::make_shared<PageOutbox>(main_thread, page.evaluate());
  // Taken before begin_document(), so both the message queued with it and the later pushes belong
  // to a page that is gone.
  const auto old_doc = document(outbox->epoch(), "old");
  ASSERT_TRUE(outbox->push_channel_message(old_doc, "1", "queued before reload").ok());

  outbox->begin_document();
  // The two kinds of late push differ: a reply is dropped silently, while a channel message
  // returns an error from which its stream can tell that nobody listens any more.
  outbox->push_reply(old_doc, 1, true, "late reply");
  const Status late = outbox->push_channel_message(old_doc, "1", "late chunk");
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().message(), "the page that owns the channel is gone");
  ASSERT_TRUE(outbox->push_channel_message(document(outbox->epoch()), "1", "new page").ok());
  main_thread.drain();
  EXPECT_THAT(page.segments(),
              ElementsAre(nlohmann::json::parse(R"(["doc-1",[[0,"1","new page"]]])")));

  // After close() even a push with the current epoch is refused or dropped, and no work reaches
  // the main thread.
  outbox->close();
  EXPECT_FALSE(outbox->push_channel_message(document(outbox->epoch()), "1", "after close").ok());
  outbox->push_reply(document(outbox->epoch()), 5, true, true);
  EXPECT_EQ(main_thread.drain(), 0u);
}

TEST(ServiceTable, ARegisteredServiceAnswersUnimplementedCommandsAtOnce) {
  ServiceTable table;
  add_core_services(table);
  table.add_service("dialog");
  // add_command() alone makes `fs` a known service, while add_service() makes `dialog` known
  // without a single command. Calling a command that a known service lacks is answered with an
  // error, so the page is not left waiting.
  table.add_command("fs", "write_text_file",
                    [](const CallContext&, const nlohmann::json& args,
                       std::shared_ptr<Reply> reply) { reply->resolve(args.at("path")); });
  EXPECT_THAT(table.services(), ::testing::IsSupersetOf({"app", "window", "dialog", "fs"}));
  EXPECT_FALSE(table.services().contains("shell"));
  EXPECT_FALSE(table.services().contains("tray"));

  // Result and error are separate and optional, so a call that was not answered at all can be told
  // from one answered with null.
  struct Recorder final : Reply {
    std::optional<nlohmann::json> value;
    std::optional<std::string> error;
    void resolve(nlohmann::json v) override { value = std::move(v); }
    void reject(std::string e) override { error = std::move(e); }
  };
  auto unsupported = std::make_shared<Recorder>();
  table.call("dialog", "open", CallContext(), {}, unsupported);
  EXPECT_EQ(unsupported->error, "Command plugin:dialog|open is not supported yet");
  auto written = std::make_shared<Recorder>();
  table.call("fs", "write_text_file", CallContext(), nlohmann::json{{"path", "/tmp/x.txt"}},
             written);
  EXPECT_EQ(written->value, nlohmann::json("/tmp/x.txt"));
}

// A host over the real commands and store, with a test queue, an inline task runner and Page
// standing where a shell would be. call() suits commands that finish by themselves; tests that
// need to act while one is still running post through m_bridge directly and drain on their own.
class BridgeHostTest : public ::testing::Test {
 protected:
  BridgeHostTest() {
    add_core_services(m_services);
    m_services.add_service("dialog");
    m_services.add_service("fs");
    // A service that keeps the context of its last call, as a listener keeps its channel.
    m_services.add_command(
        "event", "listen",
        [this](const CallContext& call, const nlohmann::json&, std::shared_ptr<Reply> reply) {
          // The context is copied, so it can still open channels after the command has answered.
          m_kept = call;
          reply->resolve(nullptr);
        });
  }

  // Posts one text from `origin` and returns the entries it produced, the record commands'
  // included (their worker is waited for).
  std::vector<nlohmann::json> call(std::string_view text, std::string_view origin = k_app_origin,
                                   std::string_view window = "main") {
    // Cleared so that the result holds only what this call brings. entries() picks the token
    // doc-1; what goes to other documents is seen through segments().
    m_page.scripts.clear();
    m_bridge.handle_message(text, CallSource{window, "main", origin});
    // Comes before the drain because a record command's reply is queued only once the worker has
    // run it; with the drain first, that reply would stay behind.
    wait_for_store();
    m_main_thread.drain();
    return m_page.entries();
  }

  void wait_for_store() {
    // Gives up after 5000 waits of 1 ms, at least five seconds, without a failure of its own; it
    // is left to the caller's checks to notice missing entries.
    for (int i = 0; i < 5000 && m_store_worker.pending() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // Posts a call of the keeping service from document `token` and returns the context it kept.
  CallContext kept_from(std::string_view token, std::uint64_t id) {
    const nlohmann::json listen = {{"id", id},
                                   {"doc", token},
                                   {"cmd", "plugin:event|listen"},
                                   {"args", nlohmann::json::object()}};
    m_bridge.handle_message(listen.dump(), CallSource{"main", "main", k_app_origin});
    // The reply to `listen` lands in m_page.scripts, so tests that compare whole segments clear
    // them afterwards. m_kept is overwritten by the next such call, the returned copy is not.
    m_main_thread.drain();
    return m_kept;
  }

  // The order of these members matters: m_commands is given the ones above it, and m_bridge comes
  // last, so it is built after everything it uses and destroyed before it.
  ProjectStore m_store;
  ServiceSlot m_slot;
  AppHandle m_app{"/opt/sivelo/sivelo-creator"};
  InlineTasks m_tasks;
  RelayLoop m_relay;
  WorkerPool m_store_worker{1, "test-store"};
  CommandServices m_commands{m_store, m_slot, m_app, m_tasks, m_store_worker, m_relay};
  // The one grant: window "main" may call plugin:event|listen. Another plugin command is refused
  // even when its service is registered, while the application's own commands, such as
  // list_projects, run without an entry here.
  ResolvedPermissions m_permissions = [] {
    ResolvedPermissions granted;
    AllowedEntry main_window;
    main_window.window_patterns = {"main"};
    granted.allowed["plugin:event|listen"] = {main_window};
    return granted;
  }();
  ServiceTable m_services;
  QueueMainThread m_main_thread;
  Page m_page;
  CallContext m_kept;
  BridgeHost m_bridge{m_commands, m_permissions, m_services, m_main_thread, m_page.evaluate()};
};

TEST_F(BridgeHostTest, RejectsWhatCannotBeRunWithItsText) {
  struct Case {
    std::string_view text;
    std::string_view origin;
    std::string_view window;
    std::string error;
  };
  // Names are matched with their case, so List_projects is unknown. `fs` is a registered service,
  // yet read_file fails for want of a grant. With an empty origin the text simply ends after "from
  // ".
  const Case cases[] = {
      {R"({"id":1,"doc":"doc-1","cmd":"no_such_command","args":{}})", k_app_origin, "main",
       "Command no_such_command not found"},
      {R"({"id":2,"doc":"doc-1","cmd":"List_projects","args":{}})", k_app_origin, "main",
       "Command List_projects not found"},
      {R"({"id":3,"doc":"doc-1","cmd":"plugin:fs|read_file","args":{}})", k_app_origin, "main",
       "Command plugin:fs|read_file not allowed by ACL"},
      // Own commands answer only the main window's page of the application's origin.
      {R"({"id":4,"doc":"doc-1","cmd":"list_projects","args":{}})", "https://provider.example",
       "main", "Command list_projects not allowed from https://provider.example"},
      {R"({"id":5,"doc":"doc-1","cmd":"list_projects","args":{}})", "", "main",
       "Command list_projects not allowed from "},
      {R"({"id":6,"doc":"doc-1","cmd":"list_projects","args":{}})", k_app_origin, "other",
       "Command list_projects not allowed by ACL"},
      {R"({"id":7,"doc":"doc-1","cmd":"list_projects","args":"x"})", k_app_origin, "main",
       "invalid IPC message: `args` must be an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto entries = call(c.text, c.origin, c.window);
    // Exactly one entry: a refused call is neither left hanging in the page nor answered twice.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0][0], 2);
    EXPECT_EQ(entries[0][1], nlohmann::json::parse(c.text).at("id"));
    EXPECT_EQ(entries[0][2], c.error);
  }
  // A text without an id cannot be answered and produces nothing.
  EXPECT_TRUE(call("{}").empty());
}

TEST_F(BridgeHostTest, ChannelsBelongToTheDocumentOfTheirCall) {
  // The context a command gets opens the channels of the document that made the call.
  const CallContext current = kept_from("doc-1", 1);
  const CallContext other = kept_from("doc-2", 2);
  // The replies to both `listen` calls are among the scripts by now and would show up as further
  // segments below.
  m_page.scripts.clear();
  // Both documents use the channel number 5; only the token at the head of each segment keeps the
  // two apart.
  ASSERT_TRUE(current.open_channel("5")->send("片段\u2028一").ok());
  ASSERT_TRUE(other.open_channel("5")->send("别的").ok());
  m_main_thread.drain();
  EXPECT_THAT(m_page.segments(),
              ElementsAre(nlohmann::json::parse(R"(["doc-1",[[0,"5","片段\u2028一"]]])"),
                          nlohmann::json::parse(R"(["doc-2",[[0,"5","别的"]]])")));

  // A stream whose page was replaced can no longer send, not even on a channel opened after.
  m_page.scripts.clear();
  auto opened = current.open_channel("6");
  m_bridge.page_loaded();
  const Status sent = opened->send("late");
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().message(), "the page that owns the channel is gone");
  EXPECT_FALSE(current.open_channel("7")->send("late").ok());
  m_main_thread.drain();
  EXPECT_TRUE(m_page.scripts.empty());

  const CallContext next = kept_from("doc-3", 3);
  // page_gone() cuts off the current document without a new page behind it, so a context made just
  // before can no longer send either.
  m_bridge.page_gone();
  EXPECT_FALSE(next.open_channel("7")->send("x").ok());
}

TEST_F(BridgeHostTest, ACallNestedTooDeepIsRefusedBeforeAnyCommandSeesIt) {
  // Each of these copied or wrote out its arguments recursively and took the host down with a
  // stack overflow at this depth.
  const std::pair<const char*, const char*> calls[] = {
      {"create_project", "input"},      {"stream_chat", "onChunk"},
      {"stream_chat", "request"},       {"plugin:fs|write_text_file", "options"},
      {"plugin:event|emit", "payload"}, {"no_such_command", "x"},
  };
  for (const auto& [command, key] : calls) {
    SCOPED_TRACE(command);
    // write_text_file and emit have no grant and no_such_command does not exist, yet each answer
    // names the depth, so that check has to stay ahead of permissions and lookup. The 9 in the
    // expected entry is the id nested_call() writes.
    const auto entries = call(nested_call(100'000, command, key));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], nlohmann::json::parse(
                              R"([2,9,"invalid IPC message: nested deeper than 512 levels"])"));
  }
  // The host lives on and answers the next call.
  EXPECT_EQ(call(R"({"id":10,"doc":"doc-1","cmd":"list_projects"})").at(0),
            nlohmann::json::parse("[1,10,[]]"));
}

TEST_F(BridgeHostTest, AChannelThePageClosedRefusesItsNextSend) {
  const CallContext current = kept_from("doc-1", 1);
  auto stream = current.open_channel("4");
  auto other = current.open_channel("5");
  ASSERT_TRUE(stream->send("一").ok());
  m_main_thread.drain();
  EXPECT_TRUE(call(R"({"doc":"doc-1","closeChannel":4})").empty());  // no answer
  // This error differs from the one after a reload, so a stream's failure tells whether the page
  // closed the channel or went away.
  const Status refused = stream->send("二");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "the page closed the channel");
  EXPECT_FALSE(stream->is_open());
  EXPECT_TRUE(other->is_open());
  EXPECT_TRUE(other->send("别的").ok());

  // A close from another document names another channel, and one that arrives after the page
  // was replaced closes nothing of the next document.
  const CallContext next_doc = kept_from("doc-2", 2);
  call(R"({"doc":"doc-1","closeChannel":6})");
  // No page was loaded between the calls of doc-1 and doc-2, so it is the token alone that keeps
  // the closing of channel 6 away from doc-2.
  EXPECT_TRUE(next_doc.open_channel("6")->is_open());
  m_bridge.page_loaded();
  const CallContext reloaded = kept_from("doc-3", 3);
  call(R"({"doc":"doc-1","closeChannel":4})");
  EXPECT_TRUE(reloaded.open_channel("4")->send("新").ok());
}

TEST_F(BridgeHostTest, AStreamWhoseChannelThePageClosedEndsItsRequestAtTheNextPiece) {
  using namespace std::chrono_literals;
  // Keeps a proxy named in the environment out of the way of the local test server. The variable
  // is not reset here and stays set for the rest of the process.
  setenv("no_proxy", "*", 1);
  testing::TempDir logs;
  testing::ScopedEnv local("LOCALAPPDATA", logs.path().string());
  // One event of a streamed chat answer, ended by its blank line: piece("一") is data:
  // {"choices":[{"delta":{"content":"一"}}]} and two line feeds.
  const auto piece = [](std::string_view text) {
    return R"(data: {"choices":[{"delta":{"content":")" + std::string(text) + "\"}}]}\n\n";
  };
  // The provider would take long to finish; the page stops reading after the first piece.
  testing::ScriptServer server(
      {{testing::send("HTTP/1.1 200 OK\r\nContent-Type: "
                      "text/event-stream\r\n\r\n" +
                      piece("一")),
        testing::pause(300ms), testing::send(piece("二")), testing::stall()}});
  // "__CHANNEL__:3" in `onChunk` names the page's channel 3, whose messages come back as entries
  // that begin with 0 and "3".
  const nlohmann::json stream = {{"id", 1},
                                 {"doc", "doc-1"},
                                 {"cmd", "stream_chat"},
                                 {"args",
                                  {{"onChunk", "__CHANNEL__:3"},
                                   {"request",
                                    {{"url", server.url()},
                                     {"apiKey", ""},
                                     {"model", "m"},
                                     {"systemPrompt", ""},
                                     {"userPrompt", "u"},
                                     {"temperature", 0.7},
                                     {"maxTokens", 64},
                                     {"extraBody", {}}}}}}};
  // Posted directly, because call() would clear the collected scripts, while the counts below run
  // over the whole test.
  m_bridge.handle_message(stream.dump(), CallSource{"main", "main", k_app_origin});
  const auto wait_for_entries = [&](std::size_t count) {
    // Polls at most 1000 times with 5 ms between, about five seconds. The drain belongs inside the
    // loop: pieces that arrive in the meantime become entries only when the queued flush runs.
    for (int i = 0; i < 1000 && m_page.entries().size() < count; ++i) {
      std::this_thread::sleep_for(5ms);
      m_main_thread.drain();
    }
    return m_page.entries();
  };
  ASSERT_THAT(wait_for_entries(1), ElementsAre(nlohmann::json::parse(R"([0,"3","一"])")));
  m_bridge.handle_message(R"({"doc":"doc-1","closeChannel":3})",
                          CallSource{"main", "main", k_app_origin});
  // The second piece follows the first after 300 ms, and passing it on is what meets the closed
  // channel. The server's script then stalls instead of finishing, so the end has to come from the
  // client.
  EXPECT_TRUE(server.wait_ended_by_client(1, 5s));
  // The call still answers (the page no longer waits for it), and nothing more came.
  const auto entries = wait_for_entries(2);
  ASSERT_EQ(entries.size(), 2u);
  // The refused send becomes the error of the whole call, so the second piece itself appears in no
  // entry.
  EXPECT_EQ(entries[1], nlohmann::json::parse(R"([2,1,"the page closed the channel"])"));
}

// A file system whose store saves wait until the test lets them go on.
class GatedFileSystem final : public FileSystem {
 public:
  Result<std::filesystem::path> write_new_file(
      const std::filesystem::path& dir, std::string_view prefix, std::string_view bytes,
      std::optional<std::filesystem::perms> mode) override {
    {
      // Held for this block only, so the real write below runs without the lock; wait() releases
      // it while blocked, which lets open() in.
      std::unique_lock lock(m_mutex);
      ++m_waiting;
      m_changed.notify_all();
      m_changed.wait(lock, [&] { return m_open; });
    }
    return system_file_system().write_new_file(dir, prefix, bytes, mode);
  }
  Status replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return system_file_system().replace(from, to);
  }
  Status rename_new(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return system_file_system().rename_new(from, to);
  }
  Status sync_dir(const std::filesystem::path& dir) override {
    return system_file_system().sync_dir(dir);
  }
  void remove(const std::filesystem::path& file) override { system_file_system().remove(file); }

  void wait_for_a_save() {
    // m_waiting only counts up, so this returns at once when the save has already reached the
    // gate; no wake-up can be missed.
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_waiting > 0; });
  }
  void open() {
    std::lock_guard lock(m_mutex);
    // The gate stays open from here on: a save that starts later passes without waiting.
    m_open = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_waiting = 0;
  bool m_open = false;
};

TEST_F(BridgeHostTest, ASlowSaveNeverHoldsUpTheCallsBehindIt) {
  testing::TempDir dir;
  m_store.data_dir = dir.path();
  GatedFileSystem disk;
  // The store now points at a local of this test, so the save must be over before the test
  // returns; wait_for_store() below takes care of that.
  m_store.data_file.fs = &disk;
  const auto post = [&](std::string_view text) {
    // Neither waits nor drains. call() would sit in wait_for_store() until it gave up, since the
    // save cannot end while the gate is shut.
    m_bridge.handle_message(text, CallSource{"main", "main", k_app_origin});
  };
  // A save that takes its time, then a record command behind it and a call of the shell.
  post(R"({"id":1,"doc":"doc-1","cmd":"create_project","args":{"input":["长夜"]}})");
  // Makes sure the save is held inside write_new_file() before more calls are posted; otherwise
  // the test could pass without any save in progress.
  disk.wait_for_a_save();
  post(R"({"id":2,"doc":"doc-1","cmd":"list_projects"})");
  post(R"({"id":3,"doc":"doc-1","cmd":"no_such_command"})");
  m_main_thread.drain();
  // Only the call that needs no store was answered, while the save still waits.
  EXPECT_THAT(m_page.entries(),
              ElementsAre(nlohmann::json::parse(R"([2,3,"Command no_such_command not found"])")));
  // Drops the answer to call 3, so that only the two record commands are counted below.
  m_page.scripts.clear();
  disk.open();
  wait_for_store();
  m_main_thread.drain();
  // The record commands answered in the order they came, the listing after the save.
  const auto entries = m_page.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0][1], 1);
  EXPECT_EQ(entries[1][1], 2);
  // The new project in the listing shows that the listing itself ran after the save, not merely
  // that its answer was sent later.
  ASSERT_EQ(entries[1][2].size(), 1u);
  EXPECT_EQ(entries[1][2][0]["name"], "长夜");
}

TEST_F(BridgeHostTest, TextsThatLookLikeChannelsArriveUnchanged) {
  testing::TempDir dir;
  m_store.data_dir = dir.path();
  // Texts a user writes may begin like a channel value; they are stored as written.
  const std::string text = "__CHANNEL__:1 是正文的开头";
  // The inner braces around `text` make an array of one string, the form in which create_project
  // takes its input.
  const nlohmann::json create = {
      {"id", 1}, {"doc", "doc-1"}, {"cmd", "create_project"}, {"args", {{"input", {text}}}}};
  const auto created = call(create.dump());
  ASSERT_EQ(created.size(), 1u);
  ASSERT_EQ(created[0][0], 1) << created[0];
  // The text also serves as the project id, so the listing below finds the chapter only if both
  // commands leave the id as it was written.
  const nlohmann::json chapter = {
      {"id", 2},
      {"doc", "doc-1"},
      {"cmd", "create_chapter"},
      {"args", {{"projectId", text}, {"title", text}, {"content", text}}}};
  ASSERT_EQ(call(chapter.dump()).at(0)[0], 1);

  // created[0][2] is the value create_project answered with; get_project takes it as the id of the
  // new project.
  const nlohmann::json get = {
      {"id", 3}, {"doc", "doc-1"}, {"cmd", "get_project"}, {"args", {{"id", created[0][2]}}}};
  const auto project = call(get.dump());
  ASSERT_EQ(project.size(), 1u);
  EXPECT_EQ(project[0][2]["name"], text);
  const nlohmann::json list = {
      {"id", 4}, {"doc", "doc-1"}, {"cmd", "get_chapters"}, {"args", {{"projectId", text}}}};
  const auto chapters = call(list.dump());
  ASSERT_EQ(chapters.at(0)[2].size(), 1u);
  EXPECT_EQ(chapters[0][2][0]["title"], text);
  EXPECT_EQ(chapters[0][2][0]["content"], text);
}

TEST(Origin, OfAnAddress) {
  struct Case {
    std::string_view url;
    std::string_view origin;
    bool app;
  };
  // What stands before an @ is user information, not the host: evil@localhost gives localhost,
  // localhost@evil gives evil. Scheme and host are lowered in case and a port is kept, while
  // about:blank and data: addresses have an empty origin. Another scheme, or a host that merely
  // begins with localhost, is not the application.
  const Case cases[] = {
      {"sivelo://localhost/", "sivelo://localhost", true},
      {"sivelo://localhost/canvas?x=1#y", "sivelo://localhost", true},
      {"SIVELO://LocalHost/index.html", "sivelo://localhost", true},
      {"sivelo://localhost", "sivelo://localhost", true},
      {"sivelo://localhost.evil.example/", "sivelo://localhost.evil.example", false},
      {"sivelo://evil@localhost/", "sivelo://localhost", true},
      {"sivelo://localhost@evil/", "sivelo://evil", false},
      {"http://localhost/", "http://localhost", false},
      {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080", false},
      {"about:blank", "", false},
      {"data:text/html,<p>", "", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(origin_of(c.url), c.origin);
    EXPECT_EQ(is_app_address(c.url), c.app);
  }
}

}  // namespace
}  // namespace inkmere
