// The project database: projects, their chapters, the chapters' scenes and the scenes' shots,
// kept whole in memory and written whole to "data.json" after every change.
//
// This header holds the records and their JSON forms: the strict reader of the file text
// (database_reader.cc), the compact writer and the reply objects (database_writer.cc), both over
// the field tables of database_schema.h. Writing the file itself is in database_file.h.
//
//   ASSIGN_OR_RETURN(Database db, parse_database(text));
//   std::string text = serialize_database(db);  // {"projects":{…},"chapters":{…},…}
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/result.h"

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

// The argument record of `create_project`; never stored.
struct CreateProjectInput {
  std::string name;
  std::string type = "novel";
  std::string settings;
};

// Reads a whole "data.json" text. Strict JSON with nothing but space, tab, line feed or carriage
// return around one value; no byte-order mark. The top level is an object holding each of
// "projects", "chapters", "scenes" and "shots" exactly once (other keys skipped), or an array of
// those four collections in that order. A collection is an object from id to record; a later
// duplicate id replaces the earlier record. A record is an object (fields in any order, each at
// most once, unknown keys skipped, defaults for the optional fields) or an array of all its
// fields in table order. Any fault fails the whole read with a message such as
// "missing field `content`" or "invalid length 10, expected struct Shot with 11 elements".
Result<Database> parse_database(std::string_view text);

// The compact file text: no white space, collections and fields in their fixed order, records in
// map order; quotation mark, backslash and U+0000..U+001F escaped, all else as UTF-8 bytes.
std::string serialize_database(const Database& db);
// The same text into `out`, whose earlier content is dropped and whose room is reused.
void serialize_database_into(const Database& db, std::string& out);

// Reads the `input` argument of `create_project`: an object with "name" (required), "type"
// ("novel") and "settings" (""), or an array of one to three of those texts in that order. The
// error is the text the command returns, e.g. "missing field `name`".
Result<CreateProjectInput> read_create_project_input(const nlohmann::json& value);

// A record as the commands reply with it: an object with every field under its stored key.
nlohmann::json record_json(const Project& record);
nlohmann::json record_json(const Chapter& record);
nlohmann::json record_json(const Scene& record);
nlohmann::json record_json(const Shot& record);

}  // namespace inkmere
