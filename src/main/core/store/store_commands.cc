/*
 * Carries out the create, read, update and delete commands on projects, chapters, scenes and
 * shots. A command takes the database lock and keeps it until it returns, so its lookups, its
 * changes and the save form one step for other threads. Reads return copies. Changes go through
 * the journals of a `Change`, which remember the old records; `commit` then writes the whole
 * database to disk and, if that fails, puts the old records back, so memory does not run ahead of
 * the file. Deleting a parent also deletes what lies below it.
 */
#include "core/store/store_commands.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <set>
#include <utility>

#include "core/base/uuid.h"

namespace inkmere {
namespace {

// Wall-clock time since the Unix epoch, so it can step backwards when the system clock is set.
std::int64_t now_millis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The records of one collection as they were before a command touched them, so that a failed
// save can put everything back.
template <typename R>
class MapJournal {
 public:
  // Holds a reference to the live map, so a journal must not outlive the lock under which it was
  // made.
  explicit MapJournal(std::map<std::string, R>& map) : m_map(map) {}

  // The record under `key`, which the caller is about to change.
  R& modify(typename std::map<std::string, R>::iterator it) {
    // The copy has to be taken before the reference is handed out, since the caller writes
    // straight into the map's record.
    m_before.emplace_back(it->first, it->second);
    return it->second;
  }

  void put(const std::string& key, R record) {
    auto it = m_map.find(key);
    // An empty optional notes that the key was absent, which tells `undo` to erase it instead of
    // restoring a value.
    m_before.emplace_back(key, it == m_map.end() ? std::nullopt : std::optional<R>(it->second));
    m_map.insert_or_assign(key, std::move(record));
  }

  // Removes every record for which `pred` holds.
  template <typename Pred>
  void erase_if(Pred pred) {
    for (auto it = m_map.begin(); it != m_map.end();) {
      if (pred(it->second)) {
        // The record can be moved because its node is erased next, but only after `pred` has
        // looked at it. `erase` returns the following iterator; the erased one must not be
        // advanced.
        m_before.emplace_back(it->first, std::move(it->second));
        it = m_map.erase(it);
      } else {
        ++it;
      }
    }
  }

  // An unknown key changes nothing and leaves no journal entry.
  void erase(const std::string& key) {
    if (auto it = m_map.find(key); it != m_map.end()) {
      m_before.emplace_back(it->first, std::move(it->second));
      m_map.erase(it);
    }
  }

  void undo() {
    // Newest first, so that the oldest entry for a key has the last word. If a new key is put and
    // then modified, the journal holds "absent" and then the first value; going backwards restores
    // that value and then erases the key, as it was at the start.
    for (auto it = m_before.rbegin(); it != m_before.rend(); ++it) {
      if (it->second) {
        m_map.insert_or_assign(it->first, std::move(*it->second));
      } else {
        m_map.erase(it->first);
      }
    }
    // The saved records have been moved out, so the entries must not be replayed.
    m_before.clear();
  }

 private:
  std::map<std::string, R>& m_map;
  // Key and former record, in the order the changes were made.
  std::vector<std::pair<std::string, std::optional<R>>> m_before;
};

// One changing command's view of the locked database: it changes the maps through the journals,
// then `commit` saves and undoes everything if the save fails.
class Change {
 public:
  // Binds each journal to its map in `db`, which must be the locked database of `store`. Declare a
  // `Change` after the lock guard, so that it is gone before the lock is released.
  Change(ProjectStore& store, Database& db)
      : projects(db.projects),
        chapters(db.chapters),
        scenes(db.scenes),
        shots(db.shots),
        m_store(store),
        m_db(db) {}

  MapJournal<Project> projects;
  MapJournal<Chapter> chapters;
  MapJournal<Scene> scenes;
  MapJournal<Shot> shots;

  // Has to be the last step of a changing command. There is no destructor that undoes or saves, so
  // returning without it would leave the changes in memory only.
  Status commit() {
    Status saved = persist();
    if (!saved.ok()) {
      // The order among the four does not matter, as each journal touches only its own map.
      shots.undo();
      scenes.undo();
      chapters.undo();
      projects.undo();
      return io_error("the change was not saved: " + saved.error().message());
    }
    return Ok{};
  }

 private:
  Status persist() {
    DataFileState& file = m_store.data_file;
    // A data file that could not be read is moved out of the way before the first save would
    // replace it. If that fails, nothing is written and the flag stays set, so the next commit
    // tries again.
    if (file.unreadable_pending) {
      auto aside = set_aside_unreadable(m_store.data_dir / k_database_file_name,
                                        std::chrono::system_clock::now(), *file.fs);
      if (!aside.ok()) {
        return io_error("cannot keep the unreadable data.json aside: " + aside.error().message());
      }
      // Cleared before the save: even if the save fails, the old file is already aside and must
      // not be handled twice.
      file.unreadable_pending = false;
    }
    return save_database(m_store.data_dir, m_db, *file.fs);
  }

  ProjectStore& m_store;
  Database& m_db;
};

// One more than the largest `order` among the records whose `parent` is `parent_id`.
template <typename R>
Result<std::int32_t> next_child_order(const std::map<std::string, R>& records,
                                      std::string R::*parent, const std::string& parent_id) {
  // Counted in 64 bits so that adding one to 2147483647 gives 2147483648, which the check below
  // rejects, instead of overflowing.
  std::int64_t largest = 0;
  bool any = false;
  for (const auto& [id, record] : records) {
    if (record.*parent != parent_id) continue;
    // The first match replaces the starting 0, so negative orders count properly: a lone -5 leads
    // to -4. Gaps are not filled: 1 and 4 lead to 5. With no match the answer is 1.
    largest = any ? std::max<std::int64_t>(largest, record.order) : record.order;
    any = true;
  }
  const std::int64_t next = any ? largest + 1 : 1;
  if (next > std::numeric_limits<std::int32_t>::max())
    return invalid_argument("no further position: the largest order is already 2147483647");
  return static_cast<std::int32_t>(next);
}

template <typename R>
std::vector<R> children_by_order(const std::map<std::string, R>& records, std::string R::*parent,
                                 const std::string& parent_id) {
  std::vector<R> list;
  for (const auto& [id, record] : records)
    if (record.*parent == parent_id) list.push_back(record);
  // The records arrive in id order from the map, and the stable sort keeps that order among equal
  // `order` values, so the result does not vary between calls.
  std::stable_sort(list.begin(), list.end(),
                   [](const R& a, const R& b) { return a.order < b.order; });
  return list;
}

// The update of a record found under `id`: fills the given fields, stamps it and saves.
template <typename R, typename Fill>
Status update_record(ProjectStore& store, std::map<std::string, R> Database::*collection,
                     MapJournal<R> Change::*journal, const std::string& id,
                     const char* not_found_text, Fill fill) {
  // The guard lives to the end of the function, so the iterator and the reference below stay valid
  // through the save.
  ASSIGN_OR_RETURN(auto db, store.db.lock());
  auto& records = (*db).*collection;
  auto it = records.find(id);
  // Returns before a `Change` exists, so an unknown id causes no write to disk.
  if (it == records.end()) return not_found(not_found_text);
  const std::int64_t now = now_millis();
  Change change(store, *db);
  // `modify` must come before `fill`; otherwise the journal would keep the changed record as the
  // old one.
  R& record = (change.*journal).modify(it);
  fill(record);
  // Stamped and saved even when no field was given.
  record.updated_at = now;
  return change.commit();
}

// Gives a new record its id and time stamps, puts it into its collection and saves; answers the
// id.
template <typename R>
Result<std::string> insert_record(ProjectStore& store, Database& db, MapJournal<R> Change::*journal,
                                  R record) {
  // Overwrites any id and stamps the caller set. Both stamps come from a single clock reading, so
  // a record that was never updated has equal ones.
  record.id = new_uuid_v4();
  record.created_at = record.updated_at = now_millis();
  Change change(store, db);
  (change.*journal).put(record.id, record);
  // On a failed save the journal has erased the new record again, and the caller gets the error
  // instead of an id.
  RETURN_IF_ERROR(change.commit());
  // Still filled in, because `put` was given a copy of the record.
  return record.id;
}

// An absent value leaves the field alone, while a given but empty text clears it.
void set_if(std::string& field, const Maybe& value) {
  if (value) field = *value;
}

// Removes the scenes matching `doomed` and every shot of those scenes.
template <typename Pred>
void erase_scenes(Change& change, const Database& db, Pred doomed) {
  // The ids are gathered while the scenes are still in the map, since a shot knows its scene only
  // by id. `doomed` runs again after the shots are gone, so it must not depend on them.
  std::set<std::string> scene_ids;
  for (const auto& [id, scene] : db.scenes)
    if (doomed(scene)) scene_ids.insert(id);
  if (scene_ids.empty()) return;
  change.shots.erase_if([&](const Shot& shot) { return scene_ids.count(shot.scene_id) > 0; });
  change.scenes.erase_if(doomed);
}

}  // namespace

Result<std::string> create_project(ProjectStore& store, const nlohmann::json& input) {
  // Input is checked before the lock is taken, so a bad request neither waits for other commands
  // nor changes anything.
  ASSIGN_OR_RETURN(CreateProjectInput fields, read_create_project_input(input));
  ASSIGN_OR_RETURN(auto db, store.db.lock());
  Project project;
  project.name = std::move(fields.name);
  project.type = std::move(fields.type);
  project.settings = std::move(fields.settings);
  return insert_record(store, *db, &Change::projects, std::move(project));
}

Result<std::vector<Project>> list_projects(ProjectStore& store) {
  ASSIGN_OR_RETURN(auto db, store.db.lock());
  std::vector<Project> list;
  list.reserve(db->projects.size());
  for (const auto& [id, project] : db->projects) list.push_back(project);
  // Most recently updated first; projects with equal stamps stay in id order.
  std::stable_sort(list.begin(), list.end(),
                   [](const Project& a, const Project& b) { return a.updated_at > b.updated_at; });
  return list;
}

Result<std::optional<Project>> get_project(ProjectStore& store, const std::string& id) {
  ASSIGN_OR_RETURN(auto db, store.db.lock());
  auto it = db->projects.find(id);
  // An unknown id is a success with an empty answer here, whereas `update_project` reports an
  // error for it.
  if (it == db->projects.end()) return std::optional<Project>();
  return std::optional<Project>(it->second);
}

Status update_project(ProjectStore& store, const std::string& id, const Maybe& name,
                      const Maybe& settings) {
  return update_record(store, &Database::projects, &Change::projects, id, "Project not found",
                       [&](Project& p) {
                         set_if(p.name, name);
                         set_if(p.settings, settings);
                       });
}

Status delete_project(ProjectStore& store, const std::string& id) {
  ASSIGN_OR_RETURN(auto db, store.db.lock());
  Change change(store, *db);
  // Chapter ids are collected first because scenes refer to chapters, not to projects. The
  // deletion then runs from the bottom up: shots, scenes, chapters, project. All of it is one
  // `Change`, so a failed save brings the whole tree back.
  std::set<std::string> chapter_ids;
  for (const auto& [key, chapter] : db->chapters)
    if (chapter.project_id == id) chapter_ids.insert(key);
  erase_scenes(change, *db,
               [&](const Scene& scene) { return chapter_ids.count(scene.chapter_id) > 0; });
  change.chapters.erase_if([&](const Chapter& chapter) { return chapter.project_id == id; });
  // An unknown id is not an error: nothing is erased here, and the commit still saves.
  change.projects.erase(id);
  return change.commit();
}

Result<std::string> create_chapter(ProjectStore& store, const std::string& project_id,
                                   const std::string& title, const std::string& content) {
  ASSIGN_OR_RETURN(auto db, store.db.lock());
  Chapter chapter;
  chapter.project_id = project_id;
  // Worked out under the same lock that covers the insert, so two simultaneous creations cannot be
  // given the same position.
  ASSIGN_OR_RETURN(chapter.order, next_child_order(db->chapters, &Chapter::project_id, project_id));
  chapter.title = title;
  chapter.content = content;
  // Set on creation; `update_chapter` does not touch it.
  chapter.status = "ai_generated";
  return insert_record(store, *db, &Change::chapters, std::move(chapter));
}

Result<std::vector<Chapter>> get_chapters(ProjectStore& store, const std::string& project_id) {
  ASSIGN_OR_RETURN(auto db, store.db.lock());
  return children_by_order(db->chapters, &Chapter::project_id, project_id);
}

Status update_chapter(ProjectStore& store, const std::string& id, const Maybe& title,
                      const Maybe& content, const Maybe& summary) {
  return update_record(store, &Database::chapters, &Change::chapters, id, "Chapter not found",
                       [&](Chapter& c) {
                         set_if(c.title, title);
                         set_if(c.content, content);
                         set_if(c.summary, summary);
                       });
}

Status delete_chapter(ProjectStore& store, const std::string& id) {
  ASSIGN_OR_RETURN(auto db, store.db.lock());
  Change change(store, *db);
  // The predicate compares only with `id`, so the scenes can be found without looking at the
  // chapter itself.
  erase_scenes(change, *db, [&](const Scene& scene) { return scene.chapter_id == id; });
  change.chapters.erase(id);
  return change.commit();
}

Result<std::string> create_scene(ProjectStore& store, const std::string& chapter_id,
                                 const std::string& content, const std::string& location,
                                 const std::string& time_of_day) {
  ASSIGN_OR_RETURN(auto db, store.db.lock());
  Scene scene;
  scene.chapter_id = chapter_id;
  ASSIGN_OR_RETURN(scene.order, next_child_order(db->scenes, &Scene::chapter_id, chapter_id));
  scene.location = location;
  scene.time_of_day = time_of_day;
  scene.content = content;
  return insert_record(store, *db, &Change::scenes, std::move(scene));
}

Result<std::vector<Scene>> get_scenes(ProjectStore& store, const std::string& chapter_id) {
  // The list is copied while locked, so the caller may use it after the lock is gone, but it does
  // not follow later changes.
  ASSIGN_OR_RETURN(auto db, store.db.lock());
  return children_by_order(db->scenes, &Scene::chapter_id, chapter_id);
}

Status update_scene(ProjectStore& store, const std::string& id, const Maybe& location,
                    const Maybe& content) {
  return update_record(store, &Database::scenes, &Change::scenes, id, "Scene not found",
                       [&](Scene& s) {
                         set_if(s.location, location);
                         set_if(s.content, content);
                       });
}

Status delete_scene(ProjectStore& store, const std::string& id) {
  ASSIGN_OR_RETURN(auto db, store.db.lock());
  Change change(store, *db);
  // With a single scene the shots can be matched directly, without the id set that `erase_scenes`
  // builds.
  change.shots.erase_if([&](const Shot& shot) { return shot.scene_id == id; });
  change.scenes.erase(id);
  return change.commit();
}

Result<std::string> create_shot(ProjectStore& store, const NewShot& input) {
  ASSIGN_OR_RETURN(auto db, store.db.lock());
  // Fields are copied one by one, so a field added to `NewShot` has to be added here as well or it
  // keeps its default.
  Shot shot;
  shot.scene_id = input.scene_id;
  ASSIGN_OR_RETURN(shot.order, next_child_order(db->shots, &Shot::scene_id, input.scene_id));
  shot.shot_type = input.shot_type;
  shot.angle = input.angle;
  shot.duration = input.duration;
  shot.description = input.description;
  shot.dialogue = input.dialogue;
  shot.visual_notes = input.visual_notes;
  return insert_record(store, *db, &Change::shots, std::move(shot));
}

Result<std::vector<Shot>> get_shots(ProjectStore& store, const std::string& scene_id) {
  ASSIGN_OR_RETURN(auto db, store.db.lock());
  return children_by_order(db->shots, &Shot::scene_id, scene_id);
}

Status update_shot(ProjectStore& store, const std::string& id, const Maybe& description,
                   const Maybe& shot_type, const Maybe& visual_notes) {
  // Only the three listed fields can change; the order, angle, duration and dialogue keep their
  // values.
  return update_record(store, &Database::shots, &Change::shots, id, "Shot not found", [&](Shot& s) {
    set_if(s.description, description);
    set_if(s.shot_type, shot_type);
    set_if(s.visual_notes, visual_notes);
  });
}

Status delete_shot(ProjectStore& store, const std::string& id) {
  ASSIGN_OR_RETURN(auto db, store.db.lock());
  Change change(store, *db);
  // Nothing refers to a shot, so there is nothing further to remove. The remaining shots keep
  // their `order`, which may leave a gap.
  change.shots.erase(id);
  return change.commit();
}

}  // namespace inkmere
