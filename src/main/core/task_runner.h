// The host's asynchronous task runtime: each task gets a thread of its own.
#pragma once

#include <functional>

#include "bridge.h"

namespace inkmere {

// Tasks run at once, each on its own detached thread, and run to their end. A task that throws
// ends with its exception logged to the standard error stream; the process keeps running.
class ThreadTaskRunner final : public TaskRunner {
 public:
  void spawn(std::function<void()> task) override;
};

}  // namespace inkmere
