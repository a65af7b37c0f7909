#pragma once
#include <functional>
#include <optional>

namespace bltest {

// Runs `work` in a forked child that has dropped to the user nobody (groups too), for tests of
// what an ordinary user cannot read: root reads everything. The child's answer; nothing when
// the test does not run as root or the drop failed, and the caller skips then.
std::optional<bool> asNobody(const std::function<bool()> &work);

} // namespace bltest
