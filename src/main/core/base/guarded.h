// A value behind a mutual-exclusion lock that remembers a holder that failed.
//
// A holder that leaves its scope by an exception while holding the lock poisons it: every later
// `lock()` fails with "poisoned lock: another task failed inside" and the value is never seen
// again in its half-changed state. A holder may also poison the lock on purpose.
//
//   ASSIGN_OR_RETURN(auto db, data.db.lock());
//   db->projects.erase(id);
#pragma once

#include <exception>
#include <mutex>
#include <utility>

#include "core/base/result.h"

namespace inkmere {

inline constexpr const char* k_poisoned_lock_message = "poisoned lock: another task failed inside";

template <typename T>
class Guarded {
 public:
  // Holds the lock until destroyed. Movable, not copyable; use from the thread that took it.
  class Locked {
   public:
    Locked(Locked&& other) noexcept
        : m_owner(std::exchange(other.m_owner, nullptr)), m_exceptions(other.m_exceptions) {}
    Locked& operator=(Locked&&) = delete;
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    ~Locked() {
      if (!m_owner) return;
      if (std::uncaught_exceptions() > m_exceptions) m_owner->m_poisoned = true;
      m_owner->m_mutex.unlock();
    }

    T& operator*() const { return m_owner->m_value; }
    T* operator->() const { return &m_owner->m_value; }

    // Marks the lock poisoned; it is still released when this holder ends.
    void poison() const { m_owner->m_poisoned = true; }

   private:
    friend class Guarded;
    explicit Locked(Guarded* owner) : m_owner(owner), m_exceptions(std::uncaught_exceptions()) {}
    Guarded* m_owner;
    int m_exceptions;
  };

  Guarded() = default;
  explicit Guarded(T value) : m_value(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Blocks until the lock is free. Fails (and holds nothing) when the lock is poisoned.
  Result<Locked> lock() {
    m_mutex.lock();
    if (m_poisoned) {
      m_mutex.unlock();
      return internal_error(k_poisoned_lock_message);
    }
    return Locked(this);
  }

 private:
  std::mutex m_mutex;
  bool m_poisoned = false;  // guarded by m_mutex
  T m_value;
};

}  // namespace inkmere
