// A misbehaving system utility: floods standard error, then exits ("flood") or never exits
// and ignores SIGTERM ("flood-and-hang").
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char **argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  std::fputs("{\"filesystems\": []}\n", stdout);
  std::fflush(stdout);
  static char noise[65536];
  std::memset(noise, 'e', sizeof noise);
  for (int i = 0; i < 1024; ++i) // 64 MiB: far more than any pipe holds
    if (std::fwrite(noise, 1, sizeof noise, stderr) != sizeof noise)
      break;
  if (mode != "flood-and-hang")
    return 0;
  std::signal(SIGTERM, SIG_IGN);
  for (;;)
    ::pause();
}
