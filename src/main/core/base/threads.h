// Where the host's work runs: the asynchronous task runtime and the shell's main thread.
//
//   tasks.spawn([=] { reply->resolve(slow_work()); });
//   main_thread.post([=] { evaluate_in_page(script); });
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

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

// The host's task runtime: a bounded set of threads over one queue. Tasks start in the order
// they were spawned; with one thread they also end in that order (a serial worker). Threads are
// started as tasks need them, up to `max_threads`. A task that throws ends with its exception
// logged to the standard error stream; the pool keeps running.
//
//   WorkerPool store_worker(1, "store");     // record commands, one after another
//   store_worker.spawn([=] { reply->resolve(run_command()); });
//   store_worker.shutdown(std::chrono::seconds(5));
class WorkerPool final : public TaskRunner {
 public:
  // `name` names the threads (at most 15 bytes are kept).
  WorkerPool(std::size_t max_threads, std::string name);
  // Runs everything still queued, waits for it without a limit, then stops the threads.
  ~WorkerPool() override;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Any thread. After shutdown a task is dropped unrun.
  void spawn(std::function<void()> task) override;

  // Takes no more tasks and waits at most `limit` for the queued and running ones to end. True
  // when they all ended; otherwise the stragglers go on, and the pool's threads outlive it
  // safely (they own what they use).
  bool shutdown(std::chrono::milliseconds limit);

  // Tasks queued or running. Any thread.
  std::size_t pending() const;

 private:
  struct State;
  std::shared_ptr<State> m_state;
};

}  // namespace inkmere
