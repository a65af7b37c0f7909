#include "support/Unprivileged.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bltest {

int runAsNobody(const std::function<int()> &body) {
  const passwd *nobody = ::getpwnam("nobody");
  const uid_t uid = nobody ? nobody->pw_uid : 65534;
  const gid_t gid = nobody ? nobody->pw_gid : 65534;
  const pid_t pid = ::fork();
  if (pid < 0)
    return childDidNotExit;
  if (pid == 0) {
    // Groups first: once the user is gone, root's supplementary groups could not be dropped.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
      ::_exit(couldNotDropRoot);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid)
    return childDidNotExit;
  return WIFEXITED(status) ? WEXITSTATUS(status) : childDidNotExit;
}

} // namespace bltest
