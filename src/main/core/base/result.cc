/*
 * Gives the name of an error code as a string literal, which the caller must not free.
 */
#include "core/base/result.h"

namespace inkmere {

const char* error_code_name(ErrorCode code) {
  switch (code) {
    case ErrorCode::invalid_argument: return "invalid_argument";
    case ErrorCode::not_found: return "not_found";
    case ErrorCode::permission_denied: return "permission_denied";
    case ErrorCode::unavailable: return "unavailable";
    case ErrorCode::cancelled: return "cancelled";
    case ErrorCode::deadline_exceeded: return "deadline_exceeded";
    case ErrorCode::io: return "io";
    case ErrorCode::internal: return "internal";
  }
  // Reached only by a value that matches none of the enumerators.
  return "internal";
}

}  // namespace inkmere
