// The seventeen record commands over the project database.
//
// Every command takes the database lock of the `ProjectStore` for its whole run and fails with
// "poisoned lock: another task failed inside" when it is poisoned. A command that changes the
// database saves it whole (database_file.h) before it releases the lock; when the save fails the
// change is undone in memory and the command fails with the save's error, so memory and
// "data.json" never part. Replies are copies. Children are listed by `order`, projects newest
// `updated_at` first; a new child gets the largest `order` among its siblings plus one (1 for the
// first). Deleting a project or chapter removes everything below it.
//
//   ASSIGN_OR_RETURN(std::string id, create_chapter(store, project_id, "第一章", text));
//   ASSIGN_OR_RETURN(std::vector<Chapter> chapters, get_chapters(store, project_id));
//
// Any thread; the lock orders the calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/result.h"
#include "core/store/project_store.h"

namespace inkmere {

// An optional argument: nothing means "leave the field as it is".
using Maybe = std::optional<std::string>;

// `input` is read by read_create_project_input (database.h), before the lock is taken.
Result<std::string> create_project(ProjectStore& store, const nlohmann::json& input);
Result<std::vector<Project>> list_projects(ProjectStore& store);
Result<std::optional<Project>> get_project(ProjectStore& store, const std::string& id);
// Fails with "Project not found" (nothing written) when there is no such project.
Status update_project(ProjectStore& store, const std::string& id, const Maybe& name,
                      const Maybe& settings);
Status delete_project(ProjectStore& store, const std::string& id);

Result<std::string> create_chapter(ProjectStore& store, const std::string& project_id,
                                   const std::string& title, const std::string& content);
Result<std::vector<Chapter>> get_chapters(ProjectStore& store, const std::string& project_id);
// "Chapter not found".
Status update_chapter(ProjectStore& store, const std::string& id, const Maybe& title,
                      const Maybe& content, const Maybe& summary);
Status delete_chapter(ProjectStore& store, const std::string& id);

Result<std::string> create_scene(ProjectStore& store, const std::string& chapter_id,
                                 const std::string& content, const std::string& location,
                                 const std::string& time_of_day);
Result<std::vector<Scene>> get_scenes(ProjectStore& store, const std::string& chapter_id);
// "Scene not found".
Status update_scene(ProjectStore& store, const std::string& id, const Maybe& location,
                    const Maybe& content);
Status delete_scene(ProjectStore& store, const std::string& id);

// The arguments of `create_shot`.
struct NewShot {
  std::string scene_id;
  std::string description;
  std::string shot_type;
  std::string angle;
  std::int32_t duration = 0;
  std::string dialogue;
  std::string visual_notes;
};

Result<std::string> create_shot(ProjectStore& store, const NewShot& shot);
Result<std::vector<Shot>> get_shots(ProjectStore& store, const std::string& scene_id);
// "Shot not found".
Status update_shot(ProjectStore& store, const std::string& id, const Maybe& description,
                   const Maybe& shot_type, const Maybe& visual_notes);
Status delete_shot(ProjectStore& store, const std::string& id);

}  // namespace inkmere
