// A stand-in for a developer tool: its first argument picks what it does.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

extern char **environ;

namespace {

void writeAll(const char *data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n <= 0)
      return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void writeNulTerminated(const char *text) { writeAll(text, std::strlen(text) + 1); }

void writePidFile(const char *path) {
  // Whole or not at all: a reader never sees the file before the pid is in it.
  const std::string temp = std::string(path) + ".tmp";
  FILE *file = std::fopen(temp.c_str(), "w");
  std::fprintf(file, "%d", static_cast<int>(getpid()));
  std::fclose(file);
  std::rename(temp.c_str(), path);
}

} // namespace

int main(int argc, char **argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "argv") {
    for (int i = 0; i < argc; ++i)
      writeNulTerminated(argv[i]);
    return 0;
  }
  if (mode == "env") {
    for (char **e = environ; *e; ++e)
      writeNulTerminated(*e);
    return 0;
  }
  if (mode == "fds") {
    DIR *dir = opendir("/proc/self/fd");
    const int own = dirfd(dir);
    while (dirent *entry = readdir(dir)) {
      if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own)
        continue;
      writeNulTerminated(entry->d_name);
    }
    closedir(dir);
    return 0;
  }
  if (mode == "bytes") { // bytes COUNT: byte i is i % 251
    const long count = std::atol(argv[2]);
    std::string out(static_cast<size_t>(count), '\0');
    for (long i = 0; i < count; ++i)
      out[static_cast<size_t>(i)] = static_cast<char>(i % 251);
    writeAll(out.data(), out.size());
    return 0;
  }
  if (mode == "mixed") { // stdout then stderr then stdout
    writeAll("out1,", 5);
    ::write(STDERR_FILENO, "err,", 4);
    writeAll("out2", 4);
    return 0;
  }
  if (mode == "exit")
    return std::atoi(argv[2]);
  if (mode == "selfkill") {
    std::raise(SIGKILL);
    return 0;
  }
  if (mode == "stdin") { // reports how many bytes stdin gave before end of file
    char buffer[256];
    long total = 0;
    ssize_t n;
    while ((n = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0)
      total += n;
    const std::string text = std::to_string(n == 0 ? total : -1);
    writeAll(text.data(), text.size());
    return 0;
  }
  if (mode == "pwd") {
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer))
      writeAll(buffer, std::strlen(buffer));
    return 0;
  }
  if (mode == "stubborn") { // stubborn PIDFILE: it and its child ignore SIGTERM forever
    std::signal(SIGTERM, SIG_IGN);
    if (fork() == 0) {
      writePidFile(argv[2]);
      for (;;)
        pause();
    }
    for (;;)
      pause();
  }
  if (mode == "background") { // background PIDFILE: a child keeps stdout open, the tool exits
    if (fork() == 0) {
      writePidFile(argv[2]);
      sleep(60);
      return 0;
    }
    writeAll("started", 7);
    return 0;
  }
  if (mode == "helper") { // helper PIDFILE EXIT|wait: its child ignores SIGTERM and holds stdout
    if (fork() == 0) {
      std::signal(SIGTERM, SIG_IGN);
      writePidFile(argv[2]);
      for (;;)
        pause();
    }
    writeAll("started", 7);
    if (std::string(argv[3]) == "wait")
      for (;;)
        pause();
    return std::atoi(argv[3]);
  }
  if (mode == "daemon" || mode == "doublefork") {
    // daemon PIDFILE: a child in a session of its own; doublefork PIDFILE: a grandchild in a
    // process group of its own whose parent has gone. Either lives on, output closed, and the
    // tool exits 0 once it is there.
    if (fork() == 0) {
      if (mode == "daemon")
        setsid();
      if (mode == "doublefork" && fork() != 0)
        _exit(0);
      if (mode == "doublefork")
        setpgid(0, 0);
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      writePidFile(argv[2]);
      for (;;)
        pause();
    }
    for (int tries = 0; tries < 1000 && access(argv[2], F_OK) != 0; ++tries)
      usleep(10000);
    writeAll("started", 7);
    return 0;
  }
  if (mode == "tty") { // asks the terminal, as a tool prompting for a password does
    const int terminal = open("/dev/tty", O_RDWR);
    if (terminal < 0) {
      const std::string text = std::string("no terminal: ") + std::strerror(errno);
      writeAll(text.data(), text.size());
      return 2;
    }
    char answer;
    const ssize_t n = read(terminal, &answer, 1);
    return n == 1 ? 0 : 3;
  }
  return 64;
}
