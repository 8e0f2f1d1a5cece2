#pragma once

#include <cstddef>

// Asks the kernel to back the whole 2 MiB pages inside [data, data + bytes)
// with huge pages when they are first touched. A big pixel buffer then costs
// a few hundred page faults instead of tens of thousands, and the faults of
// threads filling the buffer together no longer queue on the same locks.
// Only a hint: where the system does not take it, nothing changes.
void adviseHugePages(void* data, std::size_t bytes);
