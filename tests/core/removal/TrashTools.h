#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/FileSystem.h"

extern char **environ;

// Helpers of the Trash tests: the desktop's command-line tools (trash-cli, gio) and the layout.
namespace bltest {

// The Trash record of an item in a Trash's files folder.
inline std::string infoPathOf(const std::string &trashed) {
  const auto files = trashed.rfind("/files/");
  return trashed.substr(0, files) + "/info/" + trashed.substr(files + 7) + ".trashinfo";
}

struct ToolRun {
  int status = -1;
  std::string output;
};

// Runs a program with our environment (the test home), feeding `input` on stdin.
inline ToolRun runTool(const std::vector<std::string> &arguments, const std::string &input = {}) {
  ToolRun run;
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
    return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<char *> argv;
  for (const auto &argument : arguments)
    argv.push_back(const_cast<char *>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (spawned == 0 && !input.empty())
    (void)!::write(in[1], input.data(), input.size());
  ::close(in[1]);
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    run.output.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  if (spawned == 0 && ::waitpid(pid, &status, 0) == pid)
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

inline bool hasTrashCli() {
  for (const char *tool : {"/usr/bin/trash-put", "/usr/bin/trash-list", "/usr/bin/trash-restore"})
    if (!baylark::pathExists(tool))
      return false;
  return true;
}

} // namespace bltest
