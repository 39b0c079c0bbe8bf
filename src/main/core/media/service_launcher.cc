/*
 * Finds a portable ComfyUI folder, runs its server as a child process and reads a workflow
 * template out of it. Starting and template reading use the same search, which takes the first
 * candidate holding both the main script and an interpreter. Starting and stopping work on the
 * process record in the ServiceSlot and lock it first. A new record is stored only after the child
 * has outlasted the start wait.
 */
#include "core/media/service_launcher.h"

#include <array>
#include <system_error>
#include <thread>

#include "core/base/file_io.h"
#include "core/base/text.h"
#include "core/config/app_origin.h"

namespace inkmere {
namespace fs = std::filesystem;
namespace {

#ifdef _WIN32
// Paths relative to the portable folder, tried in order; comfy_interpreter returns the first that
// exists.
constexpr std::array<std::string_view, 1> k_interpreters{"python_embeded/python.exe"};
#else
constexpr std::array<std::string_view, 3> k_interpreters{"python_embeded/bin/python3",
                                                         "venv/bin/python3", ".venv/bin/python3"};
#endif

// The executable's folder and this many of its ancestors are searched.
constexpr int k_exe_ancestors = 7;

// In order of preference: the second is looked at only when the first does not exist.
constexpr std::array<std::string_view, 2> k_template_names{"砚舟V4oru工作流_api.json",
                                                           "k4_director_api.json"};

fs::path comfy_main(const fs::path& folder) {
  return folder / "ComfyUI" / "main.py";
}

// An error while checking, such as a denied folder, counts as absent.
bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// Lists the places in order of preference without checking any of them: the caller's folder unless
// blank, the resources, the executable's folder and its ancestors, the current folder, then the
// build's default if one is defined.
std::vector<fs::path> comfy_candidates(const AppHandle& app,
                                       const std::optional<std::string>& comfy_dir) {
  std::vector<fs::path> candidates;
  if (comfy_dir) {
    const std::string_view given = trim_white_space(*comfy_dir);
    if (!given.empty()) candidates.push_back(utf8_path(given));
  }
  if (auto resources = app.resource_dir(); resources.ok()) {
    candidates.push_back(*resources / k_comfy_folder_name);
  }
  if (auto exe_dir = app.exe_dir(); exe_dir.ok()) {
    fs::path folder = *exe_dir;
    // Starts at 0 for the executable's own folder, so at most eight are added. From /opt/app/bin
    // the loop adds the candidates in /opt/app/bin, /opt/app, /opt and /, then stops because / is
    // its own parent.
    for (int i = 0; i <= k_exe_ancestors; ++i) {
      candidates.push_back(folder / k_comfy_folder_name);
      fs::path parent = folder.parent_path();
      if (parent.empty() || parent == folder) break;
      folder = std::move(parent);
    }
  }
  std::error_code ec;
  if (fs::path cwd = fs::current_path(ec); !ec) candidates.push_back(cwd / k_comfy_folder_name);
#ifdef SIVELO_DEFAULT_COMFY_DIR
  candidates.push_back(utf8_path(SIVELO_DEFAULT_COMFY_DIR));
#endif
  return candidates;
}

// "-s" goes to Python, and what follows the script goes to ComfyUI. The script path is relative,
// so the child must start in the portable folder. The origin lets the app's own pages call the
// server across origins.
std::vector<std::string> comfy_arguments() {
  return {"-s",
          "ComfyUI/main.py",
          "--windows-standalone-build",
          "--disable-auto-launch",
          "--port",
          k_comfy_port,
          "--listen",
          k_comfy_host,
          "--enable-cors-header",
          std::string(k_app_origin)};
}

}  // namespace

// The result stays relative to `folder`, so the caller must join the two before running it.
std::optional<fs::path> comfy_interpreter(const fs::path& folder) {
  for (std::string_view candidate : k_interpreters) {
    fs::path relative = utf8_path(candidate);
    if (path_exists(folder / relative)) return relative;
  }
  return std::nullopt;
}

bool is_comfy_portable_dir(const fs::path& folder) {
  return path_exists(comfy_main(folder)) && comfy_interpreter(folder).has_value();
}

std::optional<fs::path> find_comfy_dir(const AppHandle& app,
                                       const std::optional<std::string>& comfy_dir) {
  for (fs::path& candidate : comfy_candidates(app, comfy_dir)) {
    // The candidates are a temporary list owned by this loop, so the match can be moved out.
    if (is_comfy_portable_dir(candidate)) return std::move(candidate);
  }
  return std::nullopt;
}

Result<std::string> start_k4_service(const AppHandle& app, ServiceSlot& slot,
                                     const std::optional<std::string>& comfy_dir,
                                     std::chrono::milliseconds start_wait) {
  // The lock is taken before the check and kept through the launch and the wait, so two calls
  // cannot both find the slot empty and start a server each.
  ASSIGN_OR_RETURN(auto held, slot.lock());
  // Only a process known to be running ends the call here; with an exited or unclear one a new
  // launch follows.
  if (held->has_value() && poll_service(**held).state == ServiceState::running) {
    return std::string("服务已在运行");
  }

  const std::optional<fs::path> found = find_comfy_dir(app, comfy_dir);
  if (!found) return not_found("未找到 ComfyUI 便携版目录（ComfyUI/main.py）");
  // The child starts in the folder, so the program's path must not depend on the current one.
  std::error_code ec;
  fs::path folder = fs::absolute(*found, ec);
  if (ec) folder = *found;
  // Looked up again because the program path needs the interpreter, and files may have gone since
  // the search.
  const std::optional<fs::path> interpreter = comfy_interpreter(folder);
  if (!interpreter || !path_exists(comfy_main(folder))) {
    return not_found("ComfyUI 便携版不完整: " + path_text(folder));
  }

  ASSIGN_OR_RETURN(ServiceProcess child, launch_service({.program = folder / *interpreter,
                                                         .arguments = comfy_arguments(),
                                                         .working_dir = folder,
                                                         .log_file = folder / k_comfy_log_name}));
  // A child that ends within this time, for instance over a missing module, is reported as a
  // failed start. A later exit is noticed only when the process is polled again.
  std::this_thread::sleep_for(start_wait);
  const ServicePoll poll = poll_service(child);
  if (poll.state == ServiceState::exited) {
    return unavailable("ComfyUI 启动后立即退出（exit code: " + poll.exit_code +
                       "），请查看 ComfyUI_windows_portable/comfyui_launcher.log");
  }
  // An earlier record is dropped without ending its process (it had ended or could not be asked).
  *held = child;
  return std::string("服务已启动");
}

// With no record there is nothing to end and the call succeeds, so stopping twice is harmless.
Result<std::string> stop_k4_service(ServiceSlot& slot, std::chrono::milliseconds grace) {
  ASSIGN_OR_RETURN(auto held, slot.lock());
  if (held->has_value()) {
    // A failure returns before the reset, so the record stays and the stop can be tried again.
    RETURN_IF_ERROR(end_service(**held, grace));
    held->reset();
  }
  return std::string("服务已停止");
}

Result<std::string> read_k4_workflow_template(const AppHandle& app,
                                              const std::optional<std::string>& comfy_dir) {
  const std::optional<fs::path> folder = find_comfy_dir(app, comfy_dir);
  if (!folder) return not_found("未找到 ComfyUI 便携版目录");
  const fs::path workflows = *folder / "ComfyUI" / "user" / "default" / "workflows";
  for (std::string_view name : k_template_names) {
    const fs::path file = workflows / utf8_path(name);
    // Only a missing file leads on to the next name; one that exists but cannot be read, or is not
    // UTF-8, ends the call with an error.
    if (!path_exists(file)) continue;
    auto text = read_regular_file(file, k_max_read_bytes);
    if (!text.ok()) {
      return io_error("读取工作流模板失败 " + path_text(file) + ": " + text.error().message());
    }
    // Checked because the text goes into a JSON reply, which must be valid UTF-8.
    if (!is_valid_utf8(*text)) {
      return io_error("读取工作流模板失败 " + path_text(file) + ": 文件不是有效的 UTF-8 文本");
    }
    return std::move(text).value();
  }
  return not_found("未找到 K4 工作流 API 模板，请在 " + path_text(workflows) +
                   " 下放置「砚舟V4oru工作流_api.json」（在 ComfyUI 里对导演台工作流点「导出 API "
                   "格式」得到）");
}

}  // namespace inkmere
