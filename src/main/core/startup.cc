#include "startup.h"

#include <iostream>

namespace inkmere {

// Interim start-up: an empty database and the context built on the calling thread.
int run_host(HostShell& shell) {
  shell.register_services();
  auto data_dir = ensure_data_dir();
  if (!data_dir.ok()) {
    std::cerr << data_dir.error().message() << '\n';
    return 101;
  }
  static AppData data;
  data.data_dir = *data_dir;
  auto context = build_app_context(embedded_asset_table());
  if (!context.ok()) {
    std::cerr << "the generated context failed during its creation: " << context.error().message()
              << '\n';
    return 101;
  }
  if (auto built = shell.build(data, std::move(context).value()); !built.ok()) {
    std::cerr << "failed to build the application: " << built.error().message() << '\n';
    return 101;
  }
  return shell.run();
}

}  // namespace inkmere
