// The child process of the local generation service, as the service slot of `AppData` holds it,
// and the platform's ways to launch, watch and end it.
//
// On POSIX systems the child is started without a shell (posix_spawn) as the leader of its own
// process group, so that ending the service reaches whatever the interpreter started too. A
// record that was reaped keeps its pid only for reference: the system may have given that number
// to another process, so a reaped record is never signalled again.
//
//   ASSIGN_OR_RETURN(ServiceProcess child, launch_service(launch));
//   if (poll_service(child).state == ServiceState::running) ...
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/result.h"

namespace inkmere {

struct ServiceProcess {
  // Process id of the child, which also leads its own process group. On Windows builds this
  // becomes the process handle.
  long pid = -1;
  // The child was waited for (it ended); nothing may be sent to `pid` any more.
  bool reaped = false;
};

// What to start: `program` (an absolute path) with `arguments` (after the program's own name),
// in `working_dir`, with standard input from the null device and standard output and error both
// written to `log_file`, which is created or emptied.
struct ServiceLaunch {
  std::filesystem::path program;
  std::vector<std::string> arguments;
  std::filesystem::path working_dir;
  std::filesystem::path log_file;
};

// Starts the child. Fails with "无法创建日志: {error}" when the log cannot be opened,
// "日志句柄错误: {error}" when it cannot be handed to the child, and "启动 ComfyUI 失败: {error}"
// when the program cannot be started. Only the child keeps the log open afterwards.
Result<ServiceProcess> launch_service(const ServiceLaunch& launch);

enum class ServiceState {
  running,
  exited,   // the child ended; the record is now reaped
  unknown,  // the system could not say (then the record counts as not running)
};

struct ServicePoll {
  ServiceState state = ServiceState::unknown;
  std::string exit_code;  // when exited: the code as exit_code_text writes it, or "signal N"
};

// Asks without waiting whether the child has ended; reaps it when it has. A reaped record
// answers `exited` with an empty code.
ServicePoll poll_service(ServiceProcess& child);

// Ends the child and its process group: a polite request to the whole group first (SIGTERM); once
// the leader has ended, or when `grace` has passed, a forced end (SIGKILL) of whatever is left of
// the group; the leader is reaped. Fails with the reason when the child could not be ended or
// reaped; the record then stays unreaped. A reaped record succeeds at once without signalling
// anything.
Status end_service(ServiceProcess& child, std::chrono::milliseconds grace);

// An exit code in decimal, or, with its top bit set (as Windows status codes are), in lower-case
// hexadecimal with "0x": 1 -> "1", 0xC0000135 -> "0xc0000135".
inline std::string exit_code_text(std::uint32_t code) {
  if (code < 0x80000000u) return std::to_string(code);
  constexpr char k_hex[] = "0123456789abcdef";
  std::string digits;
  for (; code != 0; code >>= 4) digits.insert(digits.begin(), k_hex[code & 0xFu]);
  return "0x" + digits;
}

}  // namespace inkmere
