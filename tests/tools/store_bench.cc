// Times one `update_chapter` (with its atomic save) on databases of the given numbers of
// chapters, each against writing and flushing a file of the same size with plain system calls in
// the same run.
//   store_bench [--dir DIR] [--reps N] COUNT...
// Prints one line per count and a last line "linear: yes|no"; exits 1 when the ratio at the
// largest count is above 1.5 or the cost does not grow linearly with the file size.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/store/store_commands.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The floor: create or truncate, write the bytes, flush, close.
double plain_write_ms(const std::filesystem::path& file, const std::string& bytes) {
  const auto start = Clock::now();
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::exit(2);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::exit(2);
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) std::exit(2);
  return ms_since(start);
}

struct Measure {
  int chapters;
  std::size_t bytes;
  double update_ms;
  double floor_ms;
};

Measure measure(const std::filesystem::path& dir, int chapters, int reps) {
  std::filesystem::create_directories(dir);
  inkmere::ProjectStore store;
  store.data_dir = dir;
  // A chapter of about 1,500 bytes: paragraphs of Chinese prose, one line break each.
  std::string content;
  while (content.size() < 1500)
    content +=
        "山门外的雪下了一夜，檐下的灯笼被风吹得摇摇晃晃。他把剑横在膝上，低声说：“走吧，天亮之前要"
        "过江。”\n";
  std::string project_id = *inkmere::create_project(store, nlohmann::json{{"name", "长夜"}});
  std::vector<std::string> ids;
  {
    auto db = store.db.lock();
    for (int i = 0; i < chapters; ++i) {
      inkmere::Chapter c;
      c.id = "chapter-" + std::to_string(i);
      c.project_id = project_id;
      c.order = i + 1;
      c.title = "第" + std::to_string(i + 1) + "章";
      c.content = content;
      c.status = "ai_generated";
      c.created_at = c.updated_at = 1767175200000 + i;
      (*db)->chapters[c.id] = c;
      ids.push_back(c.id);
    }
  }
  if (!inkmere::update_chapter(store, ids[0], "warm-up", std::nullopt, std::nullopt).ok())
    std::exit(2);
  const auto file = dir / "data.json";
  const std::string same_size(std::filesystem::file_size(file), 'x');
  std::vector<double> updates, floors;
  for (int r = 0; r < reps; ++r) {
    const auto start = Clock::now();
    const auto& id = ids[static_cast<std::size_t>(r * 7919) % ids.size()];
    if (!inkmere::update_chapter(store, id, "改 " + std::to_string(r), std::nullopt, "要点").ok())
      std::exit(2);
    updates.push_back(ms_since(start));
    floors.push_back(plain_write_ms(dir / "floor.bin", same_size));
  }
  std::filesystem::remove_all(dir);
  return {chapters, same_size.size(), median(updates), median(floors)};
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path base = std::filesystem::temp_directory_path();
  int reps = 15;
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dir" && i + 1 < argc) {
      base = argv[++i];
    } else if (arg == "--reps" && i + 1 < argc) {
      reps = std::max(1, std::atoi(argv[++i]));
    } else {
      counts.push_back(std::atoi(arg.c_str()));
    }
  }
  if (counts.empty()) counts = {1000, 10000};
  std::sort(counts.begin(), counts.end());

  const auto dir = base / ("store-bench-" + std::to_string(::getpid()));
  std::vector<Measure> results;
  std::printf("%10s %12s %14s %14s %7s\n", "chapters", "file bytes", "update ms", "floor ms",
              "ratio");
  for (int count : counts) {
    results.push_back(measure(dir, count, reps));
    const Measure& m = results.back();
    std::printf("%10d %12zu %14.2f %14.2f %7.2f\n", m.chapters, m.bytes, m.update_ms, m.floor_ms,
                m.update_ms / m.floor_ms);
  }
  bool ok = results.back().update_ms / results.back().floor_ms <= 1.5;
  std::printf("target (ratio at %d chapters <= 1.5): %s\n", results.back().chapters,
              ok ? "met" : "missed");
  // Linear growth: the cost per byte of the largest size is no more than twice that of the
  // smallest (fixed costs make small sizes dearer per byte, never cheaper).
  if (results.size() > 1) {
    const Measure& small = results.front();
    const Measure& large = results.back();
    const double growth = (large.update_ms / static_cast<double>(large.bytes)) /
                          (small.update_ms / static_cast<double>(small.bytes));
    const bool linear = growth <= 2.0;
    std::printf("cost per byte, %d against %d chapters: %.2f; linear: %s\n", large.chapters,
                small.chapters, growth, linear ? "yes" : "no");
    ok = ok && linear;
  }
  return ok ? 0 : 1;
}
