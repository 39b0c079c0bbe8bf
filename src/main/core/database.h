// The project database: projects, their chapters, the chapters' scenes and the scenes' shots,
// kept whole in memory and written whole to "data.json" after every change.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace inkmere {

struct Project {
  std::string id;
  std::string name;
  std::string type;
  std::string settings;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

struct Chapter {
  std::string id;
  std::string project_id;
  std::int32_t order = 0;
  std::string title;
  std::string content;
  std::string summary;
  std::string status = "draft";
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

struct Scene {
  std::string id;
  std::string chapter_id;
  std::int32_t order = 0;
  std::string location;
  std::string time_of_day;
  std::string content;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

struct Shot {
  std::string id;
  std::string scene_id;
  std::int32_t order = 0;
  std::string shot_type;
  std::string angle;
  std::int32_t duration = 0;
  std::string description;
  std::string dialogue;
  std::string visual_notes;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

// Each collection maps a record's id to the record.
struct Database {
  std::map<std::string, Project> projects;
  std::map<std::string, Chapter> chapters;
  std::map<std::string, Scene> scenes;
  std::map<std::string, Shot> shots;
};

}  // namespace inkmere
