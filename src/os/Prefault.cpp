// SPDX-License-Identifier: GPL-3.0-or-later
#include "os/Prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace fnrx {

namespace {

// Below this a block's faults cost less than the call.
constexpr std::size_t kSmallestWorthIt = 256 * 1024;

}  // namespace

void PrefaultForWriting(void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  if (data == nullptr || bytes < kSmallestWorthIt) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
  const std::uintptr_t last = (begin + bytes) & ~(page - 1);
  if (last <= first) return;
  // MADV_POPULATE_WRITE (Linux 5.14) only faults pages in, as writes to them would.
  ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace fnrx
