// Result types for the host.
//
// Every fallible function of the host returns `Result<T>`: either a value or an `Error` made of
// a code from a short list and a message. The message is the text the caller shows or passes on
// (the interface receives it unchanged), so it is written for that reader; the code lets callers
// branch without parsing text.
//
//   Result<int> parse_port(std::string_view s);
//   ASSIGN_OR_RETURN(int port, parse_port(text));
//   RETURN_IF_ERROR(save(db));
//
// Exceptions thrown by libraries are caught at the edge that calls them and turned into an Error.
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace inkmere {

// The most specific code that fits should be chosen; `internal` is for broken invariants and
// failures of the system that the caller cannot act on.
enum class ErrorCode {
  invalid_argument,   // the caller's input is malformed
  not_found,          // a named thing does not exist
  permission_denied,  // the caller may not do this
  unavailable,        // a service or resource is not there right now; trying later may help
  cancelled,          // the operation was stopped before it finished
  deadline_exceeded,  // a time limit ran out
  io,                 // reading or writing a file or a socket failed
  internal,           // anything else
};

const char* error_code_name(ErrorCode code);

class Error {
 public:
  Error(ErrorCode code, std::string message) : m_code(code), m_message(std::move(message)) {}

  ErrorCode code() const { return m_code; }
  const std::string& message() const { return m_message; }

 private:
  ErrorCode m_code;
  std::string m_message;
};

inline Error invalid_argument(std::string message) {
  return {ErrorCode::invalid_argument, std::move(message)};
}
inline Error not_found(std::string message) {
  return {ErrorCode::not_found, std::move(message)};
}
inline Error permission_denied(std::string message) {
  return {ErrorCode::permission_denied, std::move(message)};
}
inline Error unavailable(std::string message) {
  return {ErrorCode::unavailable, std::move(message)};
}
inline Error io_error(std::string message) {
  return {ErrorCode::io, std::move(message)};
}
inline Error internal_error(std::string message) {
  return {ErrorCode::internal, std::move(message)};
}

template <typename T>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<std::decay_t<T>, Error>, "Result<Error> is not meaningful");

 public:
  Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit
  Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit

  bool ok() const { return m_state.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(m_state);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(m_state);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(m_state));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const {
    assert(!ok());
    return std::get<1>(m_state);
  }
  Error&& take_error() && {
    assert(!ok());
    return std::get<1>(std::move(m_state));
  }

 private:
  std::variant<T, Error> m_state;
};

// A success value that carries nothing.
struct Ok {};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Ok) {}                                                       // NOLINT: implicit
  Result(Error error) : m_error(std::move(error)), m_failed(true) {}  // NOLINT: implicit

  bool ok() const { return !m_failed; }
  explicit operator bool() const { return ok(); }

  const Error& error() const {
    assert(m_failed);
    return m_error;
  }
  Error&& take_error() && {
    assert(m_failed);
    return std::move(m_error);
  }

 private:
  Error m_error{ErrorCode::internal, {}};
  bool m_failed = false;
};

using Status = Result<void>;

}  // namespace inkmere

#define INKMERE_CONCAT_INNER(a, b) a##b
#define INKMERE_CONCAT(a, b) INKMERE_CONCAT_INNER(a, b)

// Returns the error of `expr` (a Result of any type) from the enclosing function.
#define RETURN_IF_ERROR(expr)                                                  \
  do {                                                                         \
    auto&& inkmere_status_ = (expr);                                           \
    if (!inkmere_status_.ok()) return std::move(inkmere_status_).take_error(); \
  } while (false)

// Declares or assigns `lhs` from the value of `expr`, or returns its error.
#define ASSIGN_OR_RETURN(lhs, expr) \
  ASSIGN_OR_RETURN_IMPL(INKMERE_CONCAT(inkmere_result_, __LINE__), lhs, expr)
#define ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr)        \
  auto tmp = (expr);                                 \
  if (!tmp.ok()) return std::move(tmp).take_error(); \
  lhs = std::move(tmp).value()
