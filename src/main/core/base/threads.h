// Where the host's work runs: the asynchronous task runtime and the shell's main thread.
//
//   tasks.spawn([=] { reply->resolve(slow_work()); });
//   main_thread.post([=] { evaluate_in_page(script); });
#pragma once

#include <functional>

namespace inkmere {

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

// The host's task runtime: tasks run at once, each on its own detached thread, and run to their
// end. A task that throws ends with its exception logged to the standard error stream; the
// process keeps running.
class ThreadTaskRunner final : public TaskRunner {
 public:
  void spawn(std::function<void()> task) override;
};

}  // namespace inkmere
