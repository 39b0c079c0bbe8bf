#include "core/base/threads.h"

#include <exception>
#include <iostream>
#include <thread>

namespace inkmere {

void ThreadTaskRunner::spawn(std::function<void()> task) {
  std::thread([task = std::move(task)] {
    try {
      task();
    } catch (const std::exception& e) {
      std::cerr << "task failed: " << e.what() << '\n';
    } catch (...) {
      std::cerr << "task failed\n";
    }
  }).detach();
}

}  // namespace inkmere
