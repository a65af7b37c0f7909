// A stand-in for a developer tool: its first argument picks what it does.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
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
  FILE *file = std::fopen(path, "w");
  std::fprintf(file, "%d", static_cast<int>(getpid()));
  std::fclose(file);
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
  return 64;
}
