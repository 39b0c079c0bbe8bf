// What the host's commands need of the shell's command bridge, as interfaces the shell
// implements and tests fake.
//
// A command call is answered exactly once through its `Reply`; a streaming command sends
// messages through a `Channel` first. The shell delivers channel messages and the reply to the
// page on its main thread, in the order they were produced, so every message sent before the
// reply reaches the page before the call resolves. Both may be used from any thread.
//
//   reply->resolve(nlohmann::json("服务已启动"));
//   RETURN_IF_ERROR(channel->send("第一段"));
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "result.h"

namespace inkmere {

// The answer to one command call. Exactly one of the two is called, once.
class Reply {
 public:
  virtual ~Reply() = default;
  virtual void resolve(nlohmann::json value) = 0;
  virtual void reject(std::string error) = 0;
};

// A per-call channel to the page (the `onChunk` argument of a streaming command). `send` writes
// the text as a JSON string to the page's channel object; messages arrive in the order sent. It
// fails (with a text) when the page that owns the channel is gone; a failure is not retried.
// Thread-safe.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual Status send(std::string_view text) = 0;
};

// Runs work off the thread that delivers calls (the host's asynchronous task runtime). Tasks may
// run at the same time; each runs to its end.
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  virtual void spawn(std::function<void()> task) = 0;
};

// Posts work to the shell's main thread. The GTK backend runs it from its main loop; tests
// drain a queue themselves.
class MainThread {
 public:
  virtual ~MainThread() = default;
  virtual void post(std::function<void()> work) = 0;
};

// What the bridge gives the dispatcher besides the call itself.
class BridgeServices {
 public:
  virtual ~BridgeServices() = default;

  // The host side of the page's channel with this id (the text after "__CHANNEL__:").
  virtual std::shared_ptr<Channel> open_channel(std::string_view id) = 0;

  virtual TaskRunner& tasks() = 0;
};

}  // namespace inkmere
