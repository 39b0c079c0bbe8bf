/*
 * Reads the database at start-up, saves it whole, and moves an unreadable file out of the way.
 * Loading reports trouble through the outcome rather than an error, so the caller can go on with
 * an empty database. It must then act on `unreadable`: a save without set_aside_unreadable first
 * would replace the file that could not be read.
 */
#include "core/store/database_file.h"

#include <ctime>

#include "core/base/text.h"

namespace inkmere {
namespace {

// "20261231T101500Z"
std::string utc_stamp(std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm parts{};
#ifdef _WIN32
  ::gmtime_s(&parts, &t);
#else
  ::gmtime_r(&t, &parts);
#endif
  char buffer[32];
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &parts);
  return std::string(buffer, n);
}

}  // namespace

LoadedDatabase load_database(const std::filesystem::path& file) {
  LoadedDatabase loaded;
  auto text = read_file_if_present(file, k_unlimited_read);
  // A successful read without text means there is no file, so the default outcome `missing`
  // stands.
  if (text.ok() && !*text) return loaded;
  // Set before the checks so that every early return below carries it; only a complete parse
  // changes it to `loaded`.
  loaded.outcome = LoadOutcome::unreadable;
  if (!text.ok()) {
    loaded.reason = text.error().message();
    return loaded;
  }
  if (!is_valid_utf8(**text)) {
    loaded.reason = "the file is not valid UTF-8 text";
    return loaded;
  }
  auto parsed = parse_database(**text);
  if (!parsed.ok()) {
    loaded.reason = parsed.error().message();
    return loaded;
  }
  loaded.db = std::move(parsed).value();
  loaded.outcome = LoadOutcome::loaded;
  return loaded;
}

Status save_database(const std::filesystem::path& dir, const Database& db, FileSystem& fs) {
  // The buffer is kept between saves: a large database then costs no fresh memory per save.
  thread_local std::string text;
  serialize_database_into(db, text);
  return write_file_atomically(dir / k_database_file_name, text, fs);
}

Result<std::filesystem::path> set_aside_unreadable(const std::filesystem::path& file,
                                                   std::chrono::system_clock::time_point now,
                                                   FileSystem& fs) {
  if (path_missing(file)) return std::filesystem::path();
  const std::string base = file.string() + ".unreadable-" + utc_stamp(now);
  for (int attempt = 1; attempt <= 1000; ++attempt) {
    const std::filesystem::path aside = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    auto moved = fs.rename_new(file, aside);
    // The file has already moved by now, so the result of the folder sync is ignored and the new
    // path is returned either way.
    if (moved.ok()) {
      (void)fs.sync_dir(file.parent_path());
      return aside;
    }
    // Only `unavailable` leads to the next name, from `-2` up to `-1000`; another error ends the
    // search at once.
    if (moved.error().code() != ErrorCode::unavailable)
      return io_error("cannot rename to " + aside.string() + ": " + moved.error().message());
  }
  return io_error("cannot find a free name to keep " + file.string() + " aside");
}

}  // namespace inkmere
