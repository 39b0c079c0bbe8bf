// The ordered queue of everything that goes to one web view's page: the replies of calls and the
// messages of their channels, flushed into the page as one script per main-loop turn.
//
//   auto outbox = std::make_shared<PageOutbox>(main_thread, [view](std::string script) {
//     evaluate_in_page(view, script);
//   });
//   outbox->push_reply(document, call_id, true, nlohmann::json("服务已启动"));
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/result.h"
#include "core/base/threads.h"

namespace inkmere {

// `value` as JSON text that is also a valid JavaScript expression inside a script: invalid UTF-8
// is replaced, and U+2028, U+2029 and "</" are escaped.
std::string json_for_script(const nlohmann::json& value);
// The same for a text, written as a JSON string to the end of `out` in one pass.
void append_script_string(std::string& out, std::string_view text);

// The document a call came from: the outbox's epoch when the call arrived, and the token the
// document sent with it.
struct PageDocument {
  std::uint64_t epoch = 0;
  std::string token;
};

// One queued delivery for the document with `token`: kind 0 a channel message, 1 resolve, 2
// reject; `id` (the channel's id as a script string, or the call's id) and `value` are script
// texts ready to be written out.
struct OutboxEntry {
  std::string token;
  int kind = 0;
  std::string id;
  std::string value;
};

// `push_*` may be called from any thread; the first push after a flush posts one flush to the
// main thread, which turns everything queued by then into one script and hands it to `evaluate`
// (on the main thread). One script is on its way at a time: what is pushed while the page runs
// it waits, and goes in one script when the page is done. A page that reads slower than a stream
// sends so gets fewer, larger scripts instead of a flood of small ones. Two guards keep what
// belongs to one document out of the next: the host drops replies and fails channel sends of an
// earlier epoch, and the page ignores entries whose token is not its own (a batch already on its
// way when the document changed).
class PageOutbox : public std::enable_shared_from_this<PageOutbox> {
 public:
  // Runs `script` in the page; calls `delivered` on the main thread once the page has run it,
  // or could not (it was gone).
  using Evaluate = std::function<void(std::string script, std::function<void()> delivered)>;

  PageOutbox(MainThread& main_thread, Evaluate evaluate);

  // The current document's epoch; increases with each document. Any thread.
  std::uint64_t epoch() const;
  // A new document replaced the page: drops what is queued and starts a new epoch. Main thread.
  void begin_document();
  // The page is gone for good (its view was destroyed): every later push fails. Main thread.
  void close();

  // Queues one message for the page's channel `channel_id` (the page-side id text). Fails with
  // "the page that owns the channel is gone" when the document is gone, and with "the page
  // closed the channel" once the document closed it.
  Status push_channel_message(const PageDocument& document, std::string_view channel_id,
                              std::string_view text);
  // The document closed its channel `channel_id` (it reads no more): later sends on it fail.
  // Any thread.
  void close_channel(const PageDocument& document, std::string_view channel_id);
  // Ok when a message for the channel would still be taken, else the error its push would give.
  // Any thread.
  Status channel_status(const PageDocument& document, std::string_view channel_id) const;
  // Queues the answer to call `call_id`; dropped when the document is gone.
  void push_reply(const PageDocument& document, std::uint64_t call_id, bool ok,
                  nlohmann::json value);

  // The script that delivers one batch: a call of the page's delivery function with an array of
  // [token, [entry, ...]] segments, consecutive entries of one document in one segment. An entry
  // is [kind, id, value]; consecutive messages of one channel travel as one entry of kind 3,
  // [3, id, [value, ...]], which costs the page one entry for the whole run.
  static std::string delivery_script(const std::vector<OutboxEntry>& entries);

 private:
  // Why a push for the document (and channel) would be refused; Ok when it would not. Locked.
  Status refusal(const PageDocument& document, std::optional<std::string_view> channel_id) const;
  // Queues `entry` for the document; a channel message's channel must still be open.
  Status push(const PageDocument& document, OutboxEntry entry,
              std::optional<std::string_view> channel_id = std::nullopt);
  void flush();
  // The script of `generation` was run in the page. Main thread.
  void delivered(std::uint64_t generation);

  MainThread& m_main_thread;
  Evaluate m_evaluate;
  mutable std::mutex m_mutex;
  std::vector<OutboxEntry> m_pending;       // in order
  std::set<std::string> m_closed_channels;  // of the current epoch, by token and id
  std::uint64_t m_epoch = 1;
  bool m_closed = false;
  bool m_flush_posted = false;
  bool m_in_flight = false;        // a script is on its way to the page
  std::uint64_t m_generation = 0;  // of the last script sent; a new document starts anew
};

}  // namespace inkmere
