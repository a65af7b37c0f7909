/*
 * Runs a test's check in a forked child under another user's rights and reads the answer from the
 * exit code: 0 is true, 1 is false, 100 is no answer.
 */
#include "support/AsNobody.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bltest {

std::optional<bool> asNobody(const std::function<bool()> &work) {
  const passwd *nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || !nobody)
    return std::nullopt;
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  const pid_t child = ::fork();
  if (child < 0)
    return std::nullopt;
  if (child == 0) {
    // The uid goes last: once it is dropped, the process may no longer change its groups.
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
      ::_exit(100);
    ::_exit(work() ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || (WIFEXITED(status) && WEXITSTATUS(status) == 100))
    return std::nullopt;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0; // a crash is a failure
}

} // namespace bltest
