/*
 * Runs the store's commands on a real temporary folder and checks that the reply, the database in
 * memory and "data.json" agree. The store saves through a file system wrapper that counts writes
 * and can fail a chosen step, which lets the tests see a change being undone. A restart throws the
 * store away and loads a new one from disk, so whatever survives it must have been saved. Tests
 * that seed or inspect records directly hold the lock in an inner block, which ends before the
 * next command runs. The last two tests call the set-aside and load functions without a store.
 */
#include "core/store/store_commands.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <thread>

#include "core/base/text.h"
#include "core/store/database_file.h"
#include "support/test_support.h"

namespace inkmere {
namespace {

using nlohmann::json;
using testing::read_text;

// The real file system, with a count of saves and a step that can be made to fail.
class FaultyFileSystem final : public FileSystem {
 public:
  // Names the step that fails. The setting stays in force for later calls, across a restart too,
  // until a test puts it back to none.
  enum class Step { none, write, replace, rename_new };
  Step fail_at = Step::none;
  // Counts attempts, not successes: it goes up before the failure check. An unchanged count
  // therefore means that no save got as far as writing.
  int writes = 0;

  Result<std::filesystem::path> write_new_file(
      const std::filesystem::path& dir, std::string_view prefix, std::string_view bytes,
      std::optional<std::filesystem::perms> mode) override {
    ++writes;
    // Returns before the real call, so no new file appears on disk.
    if (fail_at == Step::write) return io_error(os_error_text(ENOSPC));
    return real().write_new_file(dir, prefix, bytes, mode);
  }
  Status replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    // Leaves both paths untouched. A temporary file written before this step still exists, and the
    // store has to remove it.
    if (fail_at == Step::replace) return io_error(os_error_text(EACCES));
    return real().replace(from, to);
  }
  Status rename_new(const std::filesystem::path& from, const std::filesystem::path& to) override {
    // This is the step that moves an unreadable file aside, so failing it blocks the save that
    // would have replaced that file.
    if (fail_at == Step::rename_new) return io_error(os_error_text(EROFS));
    return real().rename_new(from, to);
  }
  // Neither this nor remove can be made to fail, so clean-up after an injected failure reaches the
  // real folder.
  Status sync_dir(const std::filesystem::path& dir) override { return real().sync_dir(dir); }
  void remove(const std::filesystem::path& file) override { real().remove(file); }

 private:
  static FileSystem& real() { return system_file_system(); }
};

// GoogleTest builds a new fixture for each test, so each one starts with its own empty folder, a
// zero write count and no failing step.
class StoreTest : public ::testing::Test {
 protected:
  StoreTest() { reset_state(); }

  // A fresh state over the same folder, loaded from its file as start-up loads it.
  void restart() {
    // Only the file carries data over: the old store goes, and with it unsaved records and a
    // poisoned lock.
    LoadedDatabase loaded = load_database(file());
    reset_state();
    **m_data->db.lock() = std::move(loaded.db);
    // Tells the next save to move the file aside before it writes. A file that is merely absent
    // leaves this false, as there is nothing to keep.
    m_data->data_file.unreadable_pending = loaded.outcome == LoadOutcome::unreadable;
  }

  void reset_state() {
    // Destroys the previous store, so a reference taken from data() earlier must not be used
    // afterwards. The folder and the file system wrapper stay the same.
    m_data = std::make_unique<ProjectStore>();
    m_data->data_dir = m_dir.path();
    m_data->data_file.fs = &m_fs;
  }

  ProjectStore& data() { return *m_data; }
  std::filesystem::path file() const { return m_dir / k_database_file_name; }
  // Gives the same text a save writes, so it can be compared directly with the contents of the
  // file.
  std::string memory() { return serialize_database(**data().db.lock()); }

  std::string project(const std::string& name = "长夜") {
    auto id = create_project(data(), json{{"name", name}});
    // ASSERT macros return without a value and can't be used in a function that returns one. A
    // failure is recorded here and the caller goes on with an empty id.
    EXPECT_TRUE(id.ok()) << id.error().message();
    return id.ok() ? *id : "";
  }
  std::string chapter(const std::string& project_id, const std::string& title = "章") {
    auto id = create_chapter(data(), project_id, title, "正文");
    EXPECT_TRUE(id.ok()) << id.error().message();
    return id.ok() ? *id : "";
  }
  std::string scene(const std::string& chapter_id) {
    auto id = create_scene(data(), chapter_id, "内容", "客栈", "夜");
    EXPECT_TRUE(id.ok()) << id.error().message();
    return id.ok() ? *id : "";
  }
  std::string shot(const std::string& scene_id) {
    // The order differs from that of Shot: the description comes straight after the scene id,
    // before shot type and angle. Swapping two of these texts would still compile.
    auto id = create_shot(data(), NewShot{scene_id, "描述", "特写", "俯拍", 3, "台词", "备注"});
    EXPECT_TRUE(id.ok()) << id.error().message();
    return id.ok() ? *id : "";
  }

  // Keeps the order of the list, so callers check sorting as well as values. A failed list gives
  // an empty vector.
  template <typename R>
  static std::vector<std::int32_t> orders(const Result<std::vector<R>>& list) {
    std::vector<std::int32_t> out;
    if (list.ok())
      for (const auto& r : *list) out.push_back(r.order);
    return out;
  }

  testing::TempDir m_dir;
  FaultyFileSystem m_fs;
  // Declared after the file system because the store holds a pointer to it: members are destroyed
  // in reverse order, so the store goes first.
  std::unique_ptr<ProjectStore> m_data;
};

// Drops the value, so a command that replies an id fits in a table of functions returning Status.
template <typename T>
Status status_of(const Result<T>& result) {
  if (result.ok()) return Ok{};
  return result.error();
}

// Long enough for the millisecond clock to move on.
void tick() {
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
}

TEST_F(StoreTest, CreateProjectRepliesAFreshIdAndWritesTheFile) {
  EXPECT_FALSE(std::filesystem::exists(file()));
  const std::string id = project("长夜");
  // The form of a random (version 4) UUID in lower case: the third group starts with 4 and the
  // fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(
      id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id;
  EXPECT_NE(project("二"), id);
  auto got = get_project(data(), id);
  ASSERT_TRUE(got.ok() && got->has_value());
  EXPECT_EQ((*got)->type, "novel");
  EXPECT_EQ((*got)->created_at, (*got)->updated_at);
  EXPECT_EQ(read_text(file()), memory());

  // An unknown id is a successful reply with no project in it, not an error.
  auto missing = get_project(data(), "nope");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());

  // Taken before the bad input, to show that a refused creation never starts a save.
  const int writes = m_fs.writes;
  auto bad = create_project(data(), json{{"type", "novel"}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "missing field `name`");
  EXPECT_EQ(m_fs.writes, writes);
}

TEST_F(StoreTest, NewChildrenTakeTheLargestSiblingOrderPlusOne) {
  {
    auto db = data().db.lock();
    // The gap and the negative order tell the rule apart from counting: the largest order is 5, so
    // the next is 6, while four siblings plus one would give 5. The chapter with order 40 belongs
    // to another project and must not count.
    const std::pair<const char*, std::int32_t> seeded[] = {{"a", 1}, {"b", 2}, {"c", 5}, {"d", -3}};
    for (auto [id, order] : seeded)
      (*db)->chapters[id] = Chapter{id, "p", order, "", "", "", "draft", 0, 0};
    (*db)->chapters["other"] = Chapter{"other", "q", 40, "", "", "", "draft", 0, 0};
  }
  const std::string six = chapter("p");
  EXPECT_EQ(orders(get_chapters(data(), "p")), (std::vector<std::int32_t>{-3, 1, 2, 5, 6}));
  // With 6 deleted the largest is 5 again, so the next chapter gets 6 once more. The order is
  // worked out from the siblings present, not from a running counter.
  ASSERT_TRUE(delete_chapter(data(), six).ok());
  chapter("p");
  EXPECT_EQ(orders(get_chapters(data(), "p")), (std::vector<std::int32_t>{-3, 1, 2, 5, 6}));

  // The parent is never looked up, and each kind counts among its own siblings only.
  const std::string s1 = scene("no-such-chapter");
  scene("no-such-chapter");
  shot(s1);
  // With no siblings the first order is 1.
  EXPECT_EQ(orders(get_scenes(data(), "no-such-chapter")), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(orders(get_shots(data(), s1)), (std::vector<std::int32_t>{1}));
  EXPECT_TRUE(get_scenes(data(), "nothing")->empty());

  {
    // The next order would be 2147483648, which doesn't fit in 32 bits. Creation must fail and
    // leave the list at one shot instead of wrapping to a negative order.
    auto db = data().db.lock();
    (*db)->shots["max"] = Shot{"max", "full", INT32_MAX, "", "", 0, "", "", "", 0, 0};
  }
  NewShot full;
  full.scene_id = "full";
  auto overflow = create_shot(data(), full);
  ASSERT_FALSE(overflow.ok());
  EXPECT_EQ(get_shots(data(), "full")->size(), 1u);
}

TEST_F(StoreTest, ListsNewestProjectFirstAndUpdatesOnlyTheGivenFields) {
  const std::string a = project("a");
  // Without the pause both projects could carry the same millisecond, and their place in the list
  // would not be settled.
  tick();
  const std::string b = project("b");
  auto listed = list_projects(data());
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].id, b);

  tick();
  // An update with no fields still moves "updated_at" on, and that alone brings the older project
  // to the front.
  ASSERT_TRUE(update_project(data(), a, std::nullopt, std::nullopt).ok());
  EXPECT_EQ((*list_projects(data()))[0].id, a);
  const Project touched = **get_project(data(), a);
  EXPECT_EQ(touched.name, "a");
  EXPECT_GT(touched.updated_at, touched.created_at);

  ASSERT_TRUE(update_project(data(), a, "新名", "").ok());
  EXPECT_EQ((**get_project(data(), a)).name, "新名");
  EXPECT_EQ((**get_project(data(), a)).type, "novel");

  // Each update replaces the given fields (the empty text included), keeps every other one and
  // moves `updated_at` on.
  const std::string c = chapter(a);
  const std::string sc = scene(c);
  const std::string sh = shot(sc);
  // Each reader fetches the record anew and takes the first in the list, so the parents must keep
  // exactly one child here.
  const auto chapter_json = [&] { return record_json((*get_chapters(data(), a))[0]); };
  const auto scene_json = [&] { return record_json((*get_scenes(data(), c))[0]); };
  const auto shot_json = [&] { return record_json((*get_shots(data(), sc))[0]); };
  struct Case {
    const char* name;
    std::function<json()> read;
    std::function<Status()> update;
    // Just the fields the update should alter; the loop takes the rest from the record as it was
    // before.
    json changed;
  };
  const Case cases[] = {
      {"chapter summary",
       chapter_json,
       [&] { return update_chapter(data(), c, std::nullopt, std::nullopt, "要点"); },
       {{"summary", "要点"}}},
      {"chapter title",
       chapter_json,
       [&] { return update_chapter(data(), c, "新标题", std::nullopt, std::nullopt); },
       {{"title", "新标题"}}},
      {"chapter summary emptied",
       chapter_json,
       [&] { return update_chapter(data(), c, std::nullopt, "", ""); },
       {{"summary", ""}, {"content", ""}}},
      {"scene location",
       scene_json,
       [&] { return update_scene(data(), sc, "山门", std::nullopt); },
       {{"location", "山门"}}},
      {"shot type emptied",
       shot_json,
       [&] { return update_shot(data(), sh, std::nullopt, "", "新备注"); },
       {{"shot_type", ""}, {"visual_notes", "新备注"}}},
  };
  for (const auto& u : cases) {
    SCOPED_TRACE(u.name);
    const json before = u.read();
    tick();
    ASSERT_TRUE(u.update().ok());
    const json after = u.read();
    json expected = before;
    // Lays the changed fields over the old record. The time stamp can't be predicted, so it is
    // checked to have grown and then copied across, which lets the final comparison cover all
    // remaining fields.
    expected.update(u.changed);
    EXPECT_GT(after["updated_at"], before["updated_at"]);
    expected["updated_at"] = after["updated_at"];
    EXPECT_EQ(after, expected);
  }
  EXPECT_EQ(read_text(file()), memory());
}

TEST_F(StoreTest, DeletesCascadeToEverythingBelow) {
  const std::string p = project();
  const std::string keep_p = project();
  const std::string c1 = chapter(p), c2 = chapter(p), keep_c = chapter(keep_p);
  const std::string s1 = scene(c1), s2 = scene(c1), s3 = scene(c2), keep_s = scene(keep_c);
  // Makes five shots: two under s1 and one each under s2, s3 and keep_s. Deleting s2 leaves four,
  // deleting c1 takes the two of s1, and deleting the project takes the one of s3, so the one
  // under keep_s remains.
  for (const auto& s : {s1, s1, s2, s3, keep_s}) shot(s);

  ASSERT_TRUE(delete_scene(data(), s2).ok());
  EXPECT_TRUE(get_shots(data(), s2)->empty());
  EXPECT_EQ(get_shots(data(), s1)->size(), 2u);

  ASSERT_TRUE(delete_chapter(data(), c1).ok());
  EXPECT_TRUE(get_scenes(data(), c1)->empty());
  EXPECT_TRUE(get_shots(data(), s1)->empty());
  EXPECT_EQ(get_shots(data(), s3)->size(), 1u);
  EXPECT_EQ(get_chapters(data(), p)->size(), 1u);

  ASSERT_TRUE(delete_project(data(), p).ok());
  {
    // Counts the maps themselves, so a record left behind under a deleted parent would show up.
    auto db = data().db.lock();
    EXPECT_EQ((*db)->projects.size(), 1u);
    EXPECT_EQ((*db)->chapters.size(), 1u);
    EXPECT_EQ((*db)->scenes.size(), 1u);
    EXPECT_EQ((*db)->shots.size(), 1u);
    EXPECT_EQ((*db)->shots.begin()->second.scene_id, keep_s);
  }
  EXPECT_EQ(read_text(file()), memory());
}

TEST_F(StoreTest, MissingIdsFailUpdatesWithoutWritingButDeletesStillWrite) {
  project();
  const auto before = read_text(file());
  const int writes = m_fs.writes;
  // The four updates run while this array is being built; the loop below only looks at their
  // results.
  const std::pair<Status, const char*> updates[] = {
      {update_project(data(), "x", "n", std::nullopt), "Project not found"},
      {update_chapter(data(), "x", "t", std::nullopt, std::nullopt), "Chapter not found"},
      {update_scene(data(), "x", "l", std::nullopt), "Scene not found"},
      {update_shot(data(), "x", "d", std::nullopt, std::nullopt), "Shot not found"},
  };
  for (const auto& [status, text] : updates) {
    SCOPED_TRACE(text);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(), text);
  }
  EXPECT_EQ(m_fs.writes, writes);
  EXPECT_EQ(read_text(file()), before);

  // With the file gone, its return shows that deleting an unknown id saves all the same. The
  // contents equal the earlier ones because no record changed.
  std::filesystem::remove(file());
  EXPECT_TRUE(delete_shot(data(), "x").ok());
  EXPECT_EQ(read_text(file()), before);
  for (const auto& del : {delete_project, delete_chapter, delete_scene})
    ASSERT_TRUE(del(data(), "x").ok());
  // One write for the shot above and one for each of the three deletes in the loop.
  EXPECT_EQ(m_fs.writes, writes + 4);
}

TEST_F(StoreTest, ARestartReadsBackEverything) {
  // Line break, quotes and backslash must be escaped in the file and come back unchanged; the
  // chapter title adds a tab and a control character.
  const std::string p = project("长夜\n\"引号\"\\");
  const std::string c = chapter(p, "第一章\t\x01");
  shot(scene(c));
  const std::string saved = memory();
  restart();
  EXPECT_EQ(memory(), saved);
  EXPECT_FALSE(data().data_file.unreadable_pending);
  EXPECT_EQ((*get_chapters(data(), p))[0].title, "第一章\t\x01");
}

TEST_F(StoreTest, AFailedSaveFailsTheCommandAndUndoesTheChange) {
  const std::string p = project();
  const std::string c = chapter(p);
  const std::string s = scene(c);
  shot(s);
  const std::string before = memory();
  const auto file_before = read_text(file());

  using Step = FaultyFileSystem::Step;
  // Each command would change the database if its save went through. As a failed one is undone,
  // all eight runs start from the same state and their order doesn't matter.
  const std::pair<const char*, std::function<Status()>> commands[] = {
      {"create", [&] { return status_of(create_chapter(data(), p, "t", "c")); }},
      {"update", [&] { return update_chapter(data(), c, "t", "c", "s"); }},
      {"delete with cascade", [&] { return delete_project(data(), p); }},
      {"delete of a scene", [&] { return delete_scene(data(), s); }},
  };
  // A failed write leaves no new file, while a failed replace comes after one has been written, so
  // the two take different ways back.
  for (Step step : {Step::write, Step::replace}) {
    for (const auto& [name, run] : commands) {
      SCOPED_TRACE(std::string(name) + (step == Step::write ? " / write" : " / rename"));
      m_fs.fail_at = step;
      const Status status = run();
      EXPECT_FALSE(status.ok());
      EXPECT_EQ(memory(), before);
      EXPECT_EQ(read_text(file()), file_before);
    }
  }
  m_fs.fail_at = Step::write;
  auto created = create_chapter(data(), p, "t", "c");
  ASSERT_FALSE(created.ok());
  // The message nests three parts: that the change was not saved, which file failed, and the
  // system's text for ENOSPC, number 28 on Linux.
  EXPECT_EQ(created.error().message(), "the change was not saved: failed to write `" +
                                           file().string() +
                                           "`: No space left on device (os error 28)");

  // No temporary file is left behind, and the next good save carries none of the undone changes.
  m_fs.fail_at = Step::none;
  // The leading dot picks out temporary files and leaves "data.json" itself out of the count.
  EXPECT_EQ(testing::files_starting_with(m_dir.path(), ".data.json").size(), 0u);
  // Changes no field but forces a save. Had an undone change stayed in memory, the restart would
  // show it, for example as a second chapter or the summary "s".
  ASSERT_TRUE(update_project(data(), p, std::nullopt, std::nullopt).ok());
  restart();
  EXPECT_EQ(get_chapters(data(), p)->size(), 1u);
  EXPECT_EQ((*get_chapters(data(), p))[0].summary, "");
}

TEST_F(StoreTest, APoisonedLockFailsEveryCommandAndChangesNothing) {
  const std::string p = project();
  // From here on, taking the lock reports failure, and reading commands must pass that on just as
  // writing ones do.
  data().db.lock()->poison();
  const std::pair<const char*, bool> results[] = {
      {"create_project", create_project(data(), json{{"name", "n"}}).ok()},
      {"list_projects", list_projects(data()).ok()},
      {"get_project", get_project(data(), p).ok()},
      {"update_project", update_project(data(), p, "n", std::nullopt).ok()},
      {"delete_project", delete_project(data(), p).ok()},
      {"get_shots", get_shots(data(), "s").ok()},
  };
  for (const auto& [name, ok] : results) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ok);
  }
  auto status = delete_shot(data(), "x");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "poisoned lock: another task failed inside");
  // The new store has a fresh lock. The project is still in the file, so the refused delete did
  // not reach the disk.
  restart();
  EXPECT_TRUE(get_project(data(), p)->has_value());
}

TEST_F(StoreTest, AnUnreadableFileIsKeptAsideBeforeTheFirstSave) {
  // The outermost brace is never closed, so parsing fails.
  const std::string garbage = "{\"projects\":{\"p\":{\"id\":\"p\"}}";  // the user's broken file
  testing::write_text(file(), garbage);
  // The fixture built its store before the file was written, so the file has to be loaded here.
  restart();
  EXPECT_TRUE(data().data_file.unreadable_pending);
  EXPECT_TRUE(list_projects(data())->empty());
  EXPECT_EQ(read_text(file()), garbage);

  // A save that cannot set the file aside does not overwrite it.
  m_fs.fail_at = FaultyFileSystem::Step::rename_new;
  auto refused = create_project(data(), json{{"name", "新"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message().find("unreadable data.json"), std::string::npos);
  EXPECT_EQ(read_text(file()), garbage);
  // The refused project is gone from memory too, as after any other failed save.
  EXPECT_TRUE(list_projects(data())->empty());

  m_fs.fail_at = FaultyFileSystem::Step::none;
  project("新");
  // A second save must not set anything aside again: by then "data.json" is the store's own file,
  // and exactly one kept file is expected.
  project("再");
  const auto kept = testing::files_starting_with(m_dir.path(), "data.json.unreadable-");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(std::regex_match(kept[0].filename().string(),
                               std::regex(R"(data\.json\.unreadable-\d{8}T\d{6}Z)")));
  EXPECT_EQ(read_text(kept[0]), garbage);
  EXPECT_EQ(read_text(file()), memory());
}

TEST(SetAsideUnreadable, NeverReplacesAnEarlierKeptFile) {
  testing::TempDir dir;
  const auto file = dir / "data.json";
  // The same moment is passed to both calls, so the second name collides with the first and gets
  // the ending "-2".
  const auto now = std::chrono::system_clock::from_time_t(1798712100);  // 2026-12-31 10:15:00 UTC
  testing::write_text(file, "first");
  auto first = set_aside_unreadable(file, now);
  testing::write_text(file, "second");
  auto second = set_aside_unreadable(file, now);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first->filename(), "data.json.unreadable-20261231T101500Z");
  EXPECT_EQ(second->filename(), "data.json.unreadable-20261231T101500Z-2");
  EXPECT_EQ(read_text(*first), "first");
  EXPECT_EQ(read_text(*second), "second");
  // The earlier calls moved the file away. Nothing to set aside is a success with an empty path.
  auto none = set_aside_unreadable(file, now);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST(LoadDatabase, TellsMissingFromUnreadable) {
  testing::TempDir dir;
  const auto file = dir / "data.json";
  EXPECT_EQ(load_database(file).outcome, LoadOutcome::missing);
  // A file that exists but can't be parsed counts as unreadable, even with zero bytes. Treating it
  // as missing would let the next save overwrite it without keeping a copy.
  const std::pair<const char*, std::string> unreadable[] = {
      {"empty", ""},
      {"invalid JSON", "{"},
      {"trailing text", R"({"projects":{},"chapters":{},"scenes":{},"shots":{}} x)"},
      {"not UTF-8", "{\"projects\":{},\"chapters\":{},\"scenes\":{},\"shots\":{}}\xC0"},
      {"a record lacking a field",
       R"({"projects":{"p":{"id":"p"}},"chapters":{},"scenes":{},"shots":{}})"},
  };
  for (const auto& [name, text] : unreadable) {
    SCOPED_TRACE(name);
    testing::write_text(file, text);
    const LoadedDatabase loaded = load_database(file);
    EXPECT_EQ(loaded.outcome, LoadOutcome::unreadable);
    EXPECT_TRUE(loaded.db.projects.empty());
    // Loading only reports the trouble; the file keeps its bytes until a save moves it.
    EXPECT_EQ(read_text(file), text);
  }
  std::filesystem::remove(file);
  // A directory under that name exists but can't be read as a file, so the outcome is unreadable
  // and not missing.
  std::filesystem::create_directory(file);
  EXPECT_EQ(load_database(file).outcome, LoadOutcome::unreadable);
}

}  // namespace
}  // namespace inkmere
