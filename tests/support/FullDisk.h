#pragma once
#include <cstddef>
#include <functional>

namespace bltest {

// Runs `work` in a forked child whose files cannot grow beyond `bytes`: a write past it fails
// with EFBIG, as on a full disk. The child's answer; false when it crashed.
bool onFullDisk(size_t bytes, const std::function<bool()> &work);

} // namespace bltest
