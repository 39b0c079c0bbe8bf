// What a command call is, as every command of the host sees it: the reply it answers once, the
// channels it may send on first, and the per-call context through which it opens them.
//
// A command call is answered exactly once through its `Reply`; a streaming command sends
// messages through a `Channel` first. The shell delivers channel messages and the reply to the
// page on its main thread, in the order they were produced, so every message sent before the
// reply reaches the page before the call resolves. Both may be used from any thread.
//
//   std::shared_ptr<Channel> channel = call.open_channel("5");  // the page sent "__CHANNEL__:5"
//   RETURN_IF_ERROR(channel->send("第一段"));
//   reply->resolve(nlohmann::json("服务已启动"));
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/result.h"

namespace inkmere {

// How a page channel travels among a call's arguments: this prefix, then the channel's id.
inline constexpr std::string_view k_channel_prefix = "__CHANNEL__:";

// The answer to one command call. Exactly one of the two is called, once.
class Reply {
 public:
  virtual ~Reply() = default;
  virtual void resolve(nlohmann::json value) = 0;
  virtual void reject(std::string error) = 0;
};

// A per-call channel to the page (the `onChunk` argument of a streaming command). `send` writes
// the text as a JSON string to the page's channel object; messages arrive in the order sent. It
// fails (with a text) when the page that owns the channel is gone or has closed it (it stopped
// reading); a failure is not retried, and a sender stops its work then. Thread-safe.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual Status send(std::string_view text) = 0;
  // Ok while a send can succeed; once it cannot (the page is gone or closed the channel), the
  // error a send would fail with. Lets a sender that is waiting notice without sending.
  virtual Status status() const { return Ok{}; }
  bool is_open() const { return status().ok(); }
};

// What the bridge hands a command about the call besides its arguments: the page document that
// made it. A channel opened here belongs to that document, so a stream that outlives its page
// never writes into a channel of the next one. A small value: a task of the call keeps a copy.
// Any thread.
class CallContext {
 public:
  using OpenChannel = std::function<std::shared_ptr<Channel>(std::string_view id)>;

  // A context whose channels come from `open` (the bridge's, or a test's). Without one, no
  // channel can be opened.
  CallContext() = default;
  explicit CallContext(OpenChannel open) : m_open(std::move(open)) {}

  // The host side of the calling document's channel `id` (the text after k_channel_prefix), or
  // nullptr when the call can have no such channel.
  std::shared_ptr<Channel> open_channel(std::string_view id) const {
    return m_open ? m_open(id) : nullptr;
  }

 private:
  OpenChannel m_open;
};

// Answers `reply` from `result`: its value, or its error's message. The one way a command's
// result becomes its answer.
inline void settle(Reply& reply, Result<nlohmann::json> result) {
  if (result.ok()) {
    reply.resolve(std::move(result).value());
  } else {
    reply.reject(result.error().message());
  }
}

}  // namespace inkmere
