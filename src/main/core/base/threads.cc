#include "core/base/threads.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <iostream>
#include <mutex>
#include <thread>

namespace inkmere {

struct WorkerPool::State {
  std::size_t max_threads;
  std::string name;
  std::mutex mutex;
  std::condition_variable work_ready;
  std::condition_variable all_done;
  std::deque<std::function<void()>> queue;
  std::size_t threads = 0;
  std::size_t idle = 0;
  std::size_t running = 0;
  bool closed = false;    // no more tasks are taken
  bool stopping = false;  // idle threads end

  static void work(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
      if (state->queue.empty()) {
        if (state->stopping) break;
        ++state->idle;
        state->work_ready.wait(lock, [&] { return !state->queue.empty() || state->stopping; });
        --state->idle;
        continue;
      }
      std::function<void()> task = std::move(state->queue.front());
      state->queue.pop_front();
      ++state->running;
      lock.unlock();
      try {
        task();
      } catch (const std::exception& e) {
        std::cerr << "task failed: " << e.what() << '\n';
      } catch (...) {
        std::cerr << "task failed\n";
      }
      task = nullptr;  // what the task captured goes before the pool counts it done
      lock.lock();
      --state->running;
      if (state->queue.empty() && state->running == 0) state->all_done.notify_all();
    }
    --state->threads;
    state->all_done.notify_all();
  }
};

WorkerPool::WorkerPool(std::size_t max_threads, std::string name)
    : m_state(std::make_shared<State>()) {
  m_state->max_threads = max_threads == 0 ? 1 : max_threads;
  m_state->name = std::move(name);
  if (m_state->name.size() > 15) m_state->name.resize(15);
}

WorkerPool::~WorkerPool() {
  (void)shutdown(std::chrono::milliseconds::max());
  std::lock_guard lock(m_state->mutex);
  m_state->stopping = true;
  m_state->work_ready.notify_all();
}

void WorkerPool::spawn(std::function<void()> task) {
  std::lock_guard lock(m_state->mutex);
  if (m_state->closed) return;
  m_state->queue.push_back(std::move(task));
  if (m_state->idle > 0 || m_state->threads >= m_state->max_threads) {
    m_state->work_ready.notify_one();
    return;
  }
  try {
    std::thread thread([state = m_state] { State::work(state); });
    pthread_setname_np(thread.native_handle(), m_state->name.c_str());
    thread.detach();
  } catch (...) {
    // No new thread: a running one takes the task later; without any, nothing would, and the
    // caller learns it from the exception.
    if (m_state->threads > 0) return;
    m_state->queue.pop_back();
    throw;
  }
  ++m_state->threads;
}

bool WorkerPool::shutdown(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_state->mutex);
  m_state->closed = true;
  const auto done = [&] { return m_state->queue.empty() && m_state->running == 0; };
  bool ended = true;
  if (limit == std::chrono::milliseconds::max()) {
    m_state->all_done.wait(lock, done);
  } else {
    ended = m_state->all_done.wait_for(lock, limit, done);
  }
  if (ended) {
    m_state->stopping = true;
    m_state->work_ready.notify_all();
  }
  return ended;
}

std::size_t WorkerPool::pending() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->queue.size() + m_state->running;
}

}  // namespace inkmere
