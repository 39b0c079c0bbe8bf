// The local generation service: find its portable folder, start and stop it as a child process,
// read its workflow template.
//
// The portable folder holds "ComfyUI/main.py" and an interpreter: "python_embeded/python.exe" on
// Windows; on Linux the first of "python_embeded/bin/python3", "venv/bin/python3" and
// ".venv/bin/python3". It is looked for in this order: the `comfyDir` argument (trimmed, the
// folder itself); the resource folder + "ComfyUI_windows_portable"; the executable's folder and
// up to seven of its ancestors, nearest first, each + "ComfyUI_windows_portable"; the current
// folder + "ComfyUI_windows_portable"; last the folder the build setting
// SIVELO_DEFAULT_COMFY_DIR names, when it names one (on Windows builds
// "F:/AI/ComyUI/ComfyUI_windows_portable" unless changed).
//
// The service slot's lock serialises start and stop; start holds it through its wait. The
// bodies block (start for `start_wait`, stop up to its grace and a few seconds more), so they run
// off the thread that delivers calls. The template read takes no lock.
//
//   auto reply = start_k4_service(app, slot, std::nullopt);  // "服务已启动"
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/app_handle.h"
#include "core/base/guarded.h"
#include "core/base/result.h"
#include "core/media/service_process.h"

namespace inkmere {

// The running generation service, when one was started and not stopped, behind its own lock.
// Dropping the slot does not end the process.
using ServiceSlot = Guarded<std::optional<ServiceProcess>>;

inline constexpr const char* k_comfy_folder_name = "ComfyUI_windows_portable";
inline constexpr const char* k_comfy_log_name = "comfyui_launcher.log";
// The service listens here; the interface's client connects to the same address.
inline constexpr const char* k_comfy_host = "127.0.0.1";
inline constexpr const char* k_comfy_port = "18188";

// How long a new child must survive before a start counts as successful.
inline constexpr std::chrono::milliseconds k_service_start_wait{1500};
// How long stop waits after SIGTERM before it uses SIGKILL.
inline constexpr std::chrono::milliseconds k_service_stop_grace{3000};

// The interpreter below `folder`, relative to it: the first candidate that exists.
std::optional<std::filesystem::path> comfy_interpreter(const std::filesystem::path& folder);

// Whether `folder` holds "ComfyUI/main.py" and an interpreter (existence only, file or folder).
bool is_comfy_portable_dir(const std::filesystem::path& folder);

// The first candidate folder (see above) that is a portable folder.
std::optional<std::filesystem::path> find_comfy_dir(const AppHandle& app,
                                                    const std::optional<std::string>& comfy_dir);

// Starts the service unless the slot holds a running child ("服务已在运行"). The child runs
// "ComfyUI/main.py" in the portable folder, listening on k_comfy_host:k_comfy_port and allowing
// the application's origin (k_app_origin), with its output in "comfyui_launcher.log" there. A child
// that ends within `start_wait` fails the start with its exit code and leaves the slot as it was;
// otherwise it goes into the slot ("服务已启动").
Result<std::string> start_k4_service(const AppHandle& app, ServiceSlot& slot,
                                     const std::optional<std::string>& comfy_dir,
                                     std::chrono::milliseconds start_wait = k_service_start_wait);

// Ends the child in the slot, if any, with its process group, and empties the slot
// ("服务已停止"). When the child cannot be ended the reply is an error and the slot keeps it.
Result<std::string> stop_k4_service(ServiceSlot& slot,
                                    std::chrono::milliseconds grace = k_service_stop_grace);

// The text of the workflow template in "ComfyUI/user/default/workflows" of the portable folder:
// "砚舟V4oru工作流_api.json", else "k4_director_api.json".
Result<std::string> read_k4_workflow_template(const AppHandle& app,
                                              const std::optional<std::string>& comfy_dir);

}  // namespace inkmere
