// Process entry of the host.
#include <cstdio>

#include "app_context.h"

int main() {
  auto context = inkmere::build_app_context(inkmere::embedded_asset_table());
  if (!context.ok()) {
    std::fprintf(stderr, "the generated context failed during its creation: %s\n",
                 context.error().message().c_str());
    return 101;
  }
  std::fprintf(stderr, "%s %s: the window backend is not built yet\n",
               context->config.product_name.c_str(), context->config.version.to_string().c_str());
  return 0;
}
