#pragma once
#include <functional>

namespace bltest {

// Exit statuses of runAsNobody beside the body's own.
inline constexpr int couldNotDropRoot = 100;
inline constexpr int childDidNotExit = 200;

// Runs `body` in a forked child that dropped root for good to the user nobody (supplementary
// groups cleared, then group, then user, from the password database), so permissions bite.
// Returns the child's exit status: the body's result, couldNotDropRoot or childDidNotExit.
// Without root the body runs in the child as it is.
int runAsNobody(const std::function<int()> &body);

} // namespace bltest
