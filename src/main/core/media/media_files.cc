/*
 * Stores media sent as base64, reads files back as base64 and finds media whose recorded path no
 * longer holds. Saving decodes first, then creates the folder, then writes under a new name.
 * Resolving a relative path goes from cheap to costly: the path is tried below each search root,
 * and only when all of them miss are the trees searched for the bare file name. One entry counter
 * passes through all those searches and bounds their total work.
 */
#include "core/media/media_files.h"

#include <array>
#include <cstdint>
#include <system_error>
#include <vector>

#include "core/base/base64.h"
#include "core/base/data_dir.h"
#include "core/base/file_io.h"
#include "core/base/text.h"
#include "core/base/uuid.h"

namespace inkmere {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view k_data_url_prefix = "data:";
// Stands for data without a data URL header. It is not in the table below, so the extension then
// follows the sub-folder: "mp4" for "videos", else "jpg".
constexpr std::string_view k_plain_media_type = "application/octet-stream";
constexpr std::string_view k_videos = "videos";

struct MediaExtension {
  std::string_view media_type;
  std::string_view extension;
};

// The size must equal the number of rows: a spare element would be an empty pair and match the
// empty media type of "data:,...".
constexpr std::array<MediaExtension, 11> k_extensions{{
    {"image/png", "png"},
    {"image/jpg", "jpg"},
    {"image/jpeg", "jpg"},
    {"image/gif", "gif"},
    {"image/bmp", "bmp"},
    {"image/webp", "webp"},
    // A drawing keeps its type, so that it is shown as one when it is read back.
    {"image/svg+xml", "svg"},
    {"video/mp4", "mp4"},
    {"video/webm", "webm"},
    {"video/quicktime", "mov"},
    {"video/x-matroska", "mkv"},
}};

// Compared exactly, case included, with each sub-folder met in a search. Search roots themselves
// are not tested, so a root below "Windows" is still listed.
constexpr std::array<std::string_view, 11> k_skipped_folders{".git",
                                                             "WinSxS",
                                                             "Windows",
                                                             "AppData",
                                                             "Recovery",
                                                             "ProgramData",
                                                             "$Recycle.Bin",
                                                             "node_modules",
                                                             "Program Files",
                                                             "Program Files (x86)",
                                                             "System Volume Information"};

// Media type and extension compare exactly: "image/PNG" is not a known type.
std::string_view extension_for(std::string_view media_type, std::string_view subdir) {
  for (const auto& known : k_extensions) {
    if (known.media_type == media_type) return known.extension;
  }
  return subdir == k_videos ? "mp4" : "jpg";
}

// The last named component of a relative path, or nothing when the path ends in ".." or names
// no component at all ("", ".", "a/..").
std::optional<fs::path> last_name(const fs::path& path) {
  std::optional<fs::path> name;
  for (const fs::path& part : path.relative_path()) {
    // A trailing separator yields an empty last part, so "a/b/" still gives "b".
    if (part.empty() || part == ".") continue;
    name = part;
  }
  if (name && *name == "..") return std::nullopt;
  return name;
}

// The folder above `folder`, ignoring trailing separators; nothing for a root or a single name.
std::optional<fs::path> parent_folder(fs::path folder) {
  while (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
  fs::path parent = folder.parent_path();
  // The parent of a root is the root itself and that of a single name is empty; "/data/store/"
  // loses its trailing separator above and gives "/data".
  if (parent.empty() || parent == folder) return std::nullopt;
  return parent;
}

// The order is the priority, since the first hit wins. A folder that cannot be determined is left
// out. Duplicates stay in the list, so a folder present twice is searched, and counted, twice.
std::vector<fs::path> search_roots(const AppHandle& app, std::string_view storage_dir) {
  std::vector<fs::path> roots;
  const std::string_view storage = trim_white_space(storage_dir);
  if (!storage.empty()) {
    roots.push_back(utf8_path(storage));
    if (auto parent = parent_folder(roots.back())) roots.push_back(std::move(*parent));
  }
  std::error_code ec;
  if (fs::path cwd = fs::current_path(ec); !ec) roots.push_back(std::move(cwd));
  if (auto exe_dir = app.exe_dir(); exe_dir.ok()) roots.push_back(std::move(exe_dir).value());
  // "." stands for an unset local data folder: nothing to search beyond the current folder.
  if (fs::path base = local_app_data_base(); base != ".") roots.push_back(std::move(base));
#ifdef _WIN32
  roots.push_back("C:\\Windows\\System32");
#endif
  return roots;
}

bool is_skipped_folder(const fs::path& name) {
  const std::string text = path_text(name);
  for (std::string_view skipped : k_skipped_folders) {
    if (text == skipped) return true;
  }
  return false;
}

}  // namespace

Result<std::string> save_media_file(std::string_view dir, std::string_view subdir,
                                    std::string_view data) {
  std::string_view media_type = k_plain_media_type;
  std::string_view payload = data;
  if (data.starts_with(k_data_url_prefix)) {
    const std::string_view rest = data.substr(k_data_url_prefix.size());
    const std::size_t comma = rest.find(',');
    if (comma == std::string_view::npos) return invalid_argument("无效的 data URL");
    const std::string_view header = rest.substr(0, comma);
    // For "data:image/png;base64,AAAA" the header is "image/png;base64", the type "image/png" and
    // the payload "AAAA". Without a ";" the whole header is the type.
    media_type = header.substr(0, header.find(';'));
    payload = rest.substr(comma + 1);
  }
  // Decoded before any folder is touched, so bad input creates nothing.
  auto bytes = base64_decode(payload);
  if (!bytes.ok()) return invalid_argument("base64 解码失败: " + bytes.error().message());

  const std::string_view base = trim_white_space(dir);
  // Any sub-folder other than "videos" means images; the argument only selects one of two fixed
  // names and does not itself enter the path.
  const fs::path folder = (base.empty() ? local_app_data_base() : utf8_path(base)) /
                          k_data_folder_name / "media" / (subdir == k_videos ? "videos" : "images");
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return io_error("创建媒体目录失败: " + os_error_text(ec));
  // canonical needs an existing folder, so it must follow the creation; it makes the reference
  // absolute and free of symbolic links.
  const fs::path canonical = fs::canonical(folder, ec);
  if (ec) return io_error("规范化媒体目录失败: " + os_error_text(ec));

  const fs::path file =
      canonical / (new_uuid_v4() + "." + std::string(extension_for(media_type, subdir)));
  if (Status written = write_fresh_file(file, *bytes); !written.ok()) {
    return io_error("写入媒体文件失败: " + written.error().message());
  }
  // The prefix is put before the plain path with no URL escaping. read_file_base64 and
  // resolve_media_file do not strip it, so they need the bare path.
  return "file:" + path_text(file);
}

Result<std::string> read_file_base64(std::string_view path) {
  auto bytes = read_regular_file(utf8_path(path), k_max_read_bytes);
  if (!bytes.ok()) {
    return io_error("读取文件失败 " + decode_utf8_lossy(path) + ": " + bytes.error().message());
  }
  // Base64 turns 3 bytes into 4 characters, so a file at the 512 MiB limit becomes about 683 MiB
  // of text.
  return base64_encode(*bytes);
}

Result<std::string> resolve_media_file(const AppHandle& app, std::string_view path,
                                       std::string_view storage_dir) {
  const fs::path given = utf8_path(path);
  std::error_code ec;
  if (given.is_absolute()) {
    // An absolute path is either confirmed, as given, or not found; no search follows. An error
    // while checking counts as not existing.
    if (fs::exists(given, ec)) return std::string(path);
    return not_found("文件不存在");
  }
  const std::optional<fs::path> name = last_name(given);
  if (!name) return invalid_argument("无效的媒体路径");

  const std::vector<fs::path> roots = search_roots(app, storage_dir);
  // The full relative path is tried below every root before any tree is searched, so an exact
  // match in the last root beats a mere name match in the first.
  for (const fs::path& root : roots) {
    const fs::path joined = root / given;
    if (!fs::exists(joined, ec)) continue;
    const fs::path canonical = fs::canonical(joined, ec);
    return path_text(ec ? joined : canonical);
  }
  // Shared by all roots: once an early root has used up the limit, the later ones are not listed.
  std::size_t entries = 0;
  for (const fs::path& root : roots) {
    if (auto hit = find_file_recursive(root, *name, k_media_search_depth, entries)) {
      return path_text(*hit);
    }
  }
  return not_found("找不到媒体文件（可能已被移动或删除）: " + path_text(*name));
}

// Searches depth first in the order the system lists entries, which is unspecified, so with
// several files of the same name the winner is not fixed. At the depth of 5 that
// resolve_media_file passes, files up to four sub-folders below the root are found.
std::optional<fs::path> find_file_recursive(const fs::path& folder, const fs::path& name, int depth,
                                            std::size_t& entries) {
  // The limit is tested only on entering a folder; one already being listed is finished, so
  // `entries` can end above the limit.
  if (depth <= 0 || entries >= k_media_search_entry_limit) return std::nullopt;
  std::error_code ec;
  // The error-code forms do not throw: a folder that cannot be opened, or fails midway, ends its
  // own loop and the search goes on elsewhere.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    ++entries;
    const fs::path& entry = it->path();
    const fs::path entry_name = entry.filename();
    std::error_code type_ec;
    // A separate error code keeps one bad entry, such as a dangling link, from ending the loop; it
    // then counts as a non-folder and its name is compared. Links to folders are followed, and
    // `depth` stops a cycle of them.
    if (!fs::is_directory(entry, type_ec)) {
      if (entry_name.native() == name.native()) return entry;
      continue;
    }
    if (is_skipped_folder(entry_name)) continue;
    if (auto hit = find_file_recursive(entry, name, depth - 1, entries)) return hit;
  }
  return std::nullopt;
}

}  // namespace inkmere
