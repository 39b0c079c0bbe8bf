// The stored form of the project database's records: each record kind's fields in their fixed
// order, shared by the reader and the writer of "data.json" (database.h). Private to the store.
//
//   for (const auto& field : Record<Chapter>::fields) out.append(field.key);
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/store/database.h"

namespace inkmere::schema {

// three member pointers.
template <typename R>
struct FieldSpec {
  // The writer puts this text between quotes as it stands, so a key must hold no quotation mark,
  // backslash or control character.
  const char* key;
  bool required;
  // The helpers below set exactly one of these three pointers, and that choice is the field's type
  // tag. The writer tests `text`, then `i32`, and takes `i64` for whatever is left, so a spec with
  // none set would go through a null member pointer.
  std::string R::*text = nullptr;
  std::int32_t R::*i32 = nullptr;
  std::int64_t R::*i64 = nullptr;
};

// The member pointer's type guards the tables: naming an integer member here, or a text member in
// `i32_field`, does not compile.
template <typename R>
constexpr FieldSpec<R> text_field(const char* key, std::string R::*m, bool required) {
  return {key, required, m, nullptr, nullptr};
}
template <typename R>
constexpr FieldSpec<R> i32_field(const char* key, std::int32_t R::*m, bool required) {
  return {key, required, nullptr, m, nullptr};
}
// Takes no `required` argument because time stamps are required in each record kind.
template <typename R>
constexpr FieldSpec<R> stamp_field(const char* key, std::int64_t R::*m) {
  return {key, true, nullptr, nullptr, m};
}

inline constexpr bool k_required = true;
inline constexpr bool k_defaulted = false;

// The fields of each record kind in their fixed order (the file's key order and the order of the
// positional form), and the names the reader's messages use.
template <typename R>
struct Record;

template <>
struct Record<Project> {
  static constexpr const char* name = "struct Project";
  // The count must match the rows. One row too many fails to compile, but one too few compiles and
  // leaves a last entry whose key is null, which the writer would then append.
  static constexpr std::array<FieldSpec<Project>, 6> fields{{
      text_field("id", &Project::id, k_required),
      text_field("name", &Project::name, k_required),
      text_field("type", &Project::type, k_required),
      text_field("settings", &Project::settings, k_defaulted),
      stamp_field("created_at", &Project::created_at),
      stamp_field("updated_at", &Project::updated_at),
  }};
};

template <>
struct Record<Chapter> {
  static constexpr const char* name = "struct Chapter";
  // A row's place is part of the format: "order" sits at index 2, so a row inserted above it would
  // shift it and everything after it in the positional form.
  static constexpr std::array<FieldSpec<Chapter>, 9> fields{{
      text_field("id", &Chapter::id, k_required),
      text_field("project_id", &Chapter::project_id, k_required),
      i32_field("order", &Chapter::order, k_required),
      text_field("title", &Chapter::title, k_required),
      text_field("content", &Chapter::content, k_required),
      text_field("summary", &Chapter::summary, k_defaulted),
      text_field("status", &Chapter::status, k_defaulted),
      stamp_field("created_at", &Chapter::created_at),
      stamp_field("updated_at", &Chapter::updated_at),
  }};
};

template <>
struct Record<Scene> {
  static constexpr const char* name = "struct Scene";
  static constexpr std::array<FieldSpec<Scene>, 8> fields{{
      text_field("id", &Scene::id, k_required),
      text_field("chapter_id", &Scene::chapter_id, k_required),
      i32_field("order", &Scene::order, k_required),
      text_field("location", &Scene::location, k_defaulted),
      text_field("time_of_day", &Scene::time_of_day, k_defaulted),
      text_field("content", &Scene::content, k_defaulted),
      stamp_field("created_at", &Scene::created_at),
      stamp_field("updated_at", &Scene::updated_at),
  }};
};

template <>
struct Record<Shot> {
  static constexpr const char* name = "struct Shot";
  // "duration" is the one integer field in the four tables that is marked `k_defaulted`; "order"
  // is required wherever it appears.
  static constexpr std::array<FieldSpec<Shot>, 11> fields{{
      text_field("id", &Shot::id, k_required),
      text_field("scene_id", &Shot::scene_id, k_required),
      i32_field("order", &Shot::order, k_required),
      text_field("shot_type", &Shot::shot_type, k_defaulted),
      text_field("angle", &Shot::angle, k_defaulted),
      i32_field("duration", &Shot::duration, k_defaulted),
      text_field("description", &Shot::description, k_defaulted),
      text_field("dialogue", &Shot::dialogue, k_defaulted),
      text_field("visual_notes", &Shot::visual_notes, k_defaulted),
      stamp_field("created_at", &Shot::created_at),
      stamp_field("updated_at", &Shot::updated_at),
  }};
};

// Same order as the collections in the file. `serialize_database_into` spells these names in its
// own literals, so a renamed or added collection has to be changed in both places.
inline constexpr std::array<const char*, 4> k_collection_keys{"projects", "chapters", "scenes",
                                                              "shots"};
inline constexpr const char* k_database_name = "struct Database";

}  // namespace inkmere::schema
