#include "rex/kernel/global_lock.h"

namespace rex::thread {

std::recursive_mutex& global_critical_region::mutex() {
  static auto* m = new std::recursive_mutex;  // used by threads that may outlive static destruction
  return *m;
}

}  // namespace rex::thread
