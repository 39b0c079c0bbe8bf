// Saves the project database in a folder over and over until it is killed.
//   store_saver DIR
// Each save holds generation g + 1 of the previous file: projects "p0" .. "p{n}" whose names all
// read g, so a reader can tell a whole database from a torn one.
#include <cstdio>
#include <string>

#include "core/store/database_file.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::filesystem::path dir = argv[1];
  inkmere::LoadedDatabase loaded = inkmere::load_database(dir / inkmere::k_database_file_name);
  if (loaded.outcome == inkmere::LoadOutcome::unreadable) {
    std::fprintf(stderr, "unreadable: %s\n", loaded.reason.c_str());
    return 3;
  }
  long generation =
      loaded.db.projects.empty() ? 0 : std::stol(loaded.db.projects.begin()->second.name);
  const std::string filler(2000, 'x');
  for (;;) {
    ++generation;
    inkmere::Database db;
    const int count = 20 + static_cast<int>(generation % 7);
    for (int i = 0; i < count; ++i) {
      const std::string id = "p" + std::to_string(i);
      db.projects[id] = {id, std::to_string(generation), "novel", filler, generation, generation};
    }
    if (auto saved = inkmere::save_database(dir, db); !saved.ok()) {
      std::fprintf(stderr, "%s\n", saved.error().message().c_str());
      return 1;
    }
  }
}
