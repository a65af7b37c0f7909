// A misbehaving system utility: floods standard error, then exits ("flood") or never exits
// and ignores SIGTERM ("flood-and-hang").
#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {
void writeAll(int fd, const char *data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0)
      return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}
} // namespace

int main(int argc, char **argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  static char noise[65536];
  std::memset(noise, 'e', sizeof noise);
  const char *answer = "{\"filesystems\": []}\n";
  writeAll(STDOUT_FILENO, answer, std::strlen(answer));
  for (int i = 0; i < 1024; ++i) // 64 MiB: far more than any pipe holds
    writeAll(STDERR_FILENO, noise, sizeof noise);
  if (mode != "flood-and-hang")
    return 0;
  std::signal(SIGTERM, SIG_IGN);
  for (;;)
    ::pause();
}
