#pragma once
#include <functional>
#include <string>

#include "walker/walker.h"

namespace bltest {

// Runs a walk of `root` and hands the finished context to `check`; returns the status.
int walk(const std::string &root, int threads, const std::function<void(bl_scan *)> &check = {});
// Index of the node with this name under `parent`, or -1.
int childNamed(bl_scan *scan, uint32_t parent, const std::string &name);
// Runs `body` in a forked child that has dropped root (uid/gid nobody), so permissions bite;
// returns the child's exit status (0 = passed). Without root the body runs in the child as is.
int runUnprivileged(const std::function<int()> &body);

} // namespace bltest
