/*
 * Helpers for walker tests that run a scan from creation to destruction, look up a child by name
 * in its results, and run a check in a forked process.
 */
#include "FixtureTree.h"

#include <cstring>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bltest {

int walk(const std::string &root, int threads, const std::function<void(bl_scan *)> &check) {
  bl_scan *scan = bl_scan_create(root.c_str(), threads);
  const int status = bl_scan_run(scan);
  if (check)
    check(scan);
  bl_scan_destroy(scan);
  return status;
}

int childNamed(bl_scan *scan, uint32_t parent, const std::string &name) {
  const bl_node *nodes = bl_scan_nodes(scan);
  const char *names = bl_scan_names(scan);
  for (uint32_t i = 0; i < nodes[parent].child_count; i++) {
    const uint32_t c = nodes[parent].child_start + i;
    if (name == std::string(names + nodes[c].name_off, nodes[c].name_len))
      return static_cast<int>(c);
  }
  return -1;
}

int runUnprivileged(const std::function<int()> &body) {
  const pid_t pid = fork();
  if (pid < 0)
    return -1;
  if (pid == 0) {
    if (geteuid() == 0) {
      // Groups and gid go first, because after setuid gives up root they can no longer be changed.
      // A refused step exits with 100 before the body runs.
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
        _exit(100);
    }
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

} // namespace bltest
