// The child process of the local generation service, as the service slot of `AppData` holds it.
#pragma once

namespace inkmere {

struct ServiceProcess {
  // Process id of the child, which also leads its own process group. On Windows builds this
  // becomes the process handle.
  long pid = -1;
};

}  // namespace inkmere
