// SPDX-License-Identifier: GPL-3.0-or-later
// Large blocks a reading is about to fill, made present in one call to the kernel: a folder of
// a hundred thousand names fills megabytes that would otherwise each page fault on its first
// write, one trap per page.
#pragma once

#include <cstddef>

namespace fnrx {

// Asks the kernel to make the whole pages inside [data, data + bytes) present and writable
// now. Only a help: nothing changes in what the memory holds, and a kernel that cannot do it
// (or a block smaller than a few pages) is left as it is.
void PrefaultForWriting(void* data, std::size_t bytes);

}  // namespace fnrx
