#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "core/store/database.h"
#include "support/test_support.h"

namespace inkmere {
namespace {

const std::string k_saver = SIVELO_STORE_SAVER;

// The generation a whole database written by the saver holds, or -1 for a torn one.
long generation_of(const Database& db) {
  if (db.projects.size() < 20) return -1;
  const std::string& name = db.projects.begin()->second.name;
  for (const auto& [id, project] : db.projects)
    if (project.name != name || project.settings.size() != 2000) return -1;
  return std::stol(name);
}

// A process that saves over and over is killed at random moments; after every kill "data.json"
// must hold a whole database, never one older than the last one seen.
TEST(CrashSafety, AKilledSaveLeavesTheOldOrTheNewFile) {
  testing::TempDir dir;
  testing::TempDir out;
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay_us(0, 15000);
  long last = 0;
  int kills = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  for (; kills < 300 && std::chrono::steady_clock::now() < deadline; ++kills) {
    const pid_t pid = testing::spawn_program(k_saver, {dir.path().string()}, {}, out.path());
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << testing::read_text(out / "stderr").value_or("");

    const auto text = testing::read_text(dir / "data.json");
    if (!text) {
      ASSERT_EQ(last, 0) << "data.json vanished after kill " << kills;
      continue;
    }
    auto db = parse_database(*text);
    ASSERT_TRUE(db.ok()) << "kill " << kills << ": " << db.error().message();
    const long generation = generation_of(*db);
    ASSERT_GE(generation, last) << "kill " << kills;
    last = generation;
  }
  EXPECT_GT(last, 0) << "the saver never finished a save";
  RecordProperty("kills", kills);
}

}  // namespace
}  // namespace inkmere
