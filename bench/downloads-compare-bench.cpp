// Content comparison of two equal 1 GiB files (made in /tmp, removed afterwards) by the
// Downloads finder against cmp, warm cache, median of several runs each.
// Usage: downloads-compare-bench [MiB] [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BenchTiming.h"
#include "DownloadsHygiene.h"

// posix_spawn takes the environment as an argument; this hands cmp the bench's own.
extern char **environ;
using namespace baylark;

namespace {

// The bytes depend only on the block number and the position, so two calls with the same size make
// equal files.
bool makeFile(const std::string &path, int mebibytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  std::vector<char> block(1 << 20);
  for (int i = 0; i < mebibytes; ++i) {
    // One byte in 64 is set, kept to its low 8 bits: block 1 at position 64 gets 95. The block
    // number shifts the values from one block to the next.
    for (size_t k = 0; k < block.size(); k += 64)
      block[k] = static_cast<char>(i * 31 + k);
    if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
      return false;
  }
  // A write error may show only at close, so its result counts too.
  return ::close(fd) == 0;
}

// Gives cmp's exit status, 0 for equal and 1 for different files, or -1 if it could not start or
// was killed by a signal.
int runCmp(const std::string &a, const std::string &b) {
  const char *argv[] = {"/usr/bin/cmp", "-s", a.c_str(), b.c_str(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
    return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int main(int argc, char **argv) {
  const int mebibytes = argc > 1 ? std::atoi(argv[1]) : 1024;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  // A writable array, since mkdtemp puts the real name in place of the X's.
  char folder[] = "/tmp/downloads-bench-XXXXXX";
  if (!::mkdtemp(folder))
    return 1;
  const std::string a = std::string(folder) + "/Movie.mkv",
                    b = std::string(folder) + "/Movie (1).mkv";
  if (!makeFile(a, mebibytes) || !makeFile(b, mebibytes)) {
    std::fprintf(stderr, "cannot write the files\n");
    ::unlink(a.c_str()), ::unlink(b.c_str()), ::rmdir(folder);
    return 1;
  }
  std::vector<double> ours, theirs;
  bool same = true;
  runCmp(a, b); // warm the cache
  for (int r = 0; r < runs; ++r) {
    auto start = Clock::now();
    // After a mismatch the && skips later comparisons, so the medians mean something only when the
    // results agree.
    same = same && DownloadsHygiene::sameContents(a, b);
    ours.push_back(seconds(start));
    // This time includes starting the cmp process and waiting for it.
    start = Clock::now();
    same = same && runCmp(a, b) == 0;
    theirs.push_back(seconds(start));
  }
  ::unlink(a.c_str());
  ::unlink(b.c_str());
  ::rmdir(folder);
  // Both files count: two of 1024 MiB read in 0.5 s give 4096 MiB/s. The 2.0 keeps the product out
  // of int, which it would overflow.
  const double bytes = 2.0 * mebibytes * 1048576.0;
  std::printf("two %d MiB files, %d runs, median (both files read)\n", mebibytes, runs);
  std::printf("sameContents: %.3f s  %.0f MiB/s\n", median(ours), bytes / median(ours) / 1048576.0);
  std::printf("cmp -s:       %.3f s  %.0f MiB/s\n", median(theirs),
              bytes / median(theirs) / 1048576.0);
  std::printf("results agree: %s\n", same ? "yes" : "NO");
  return same ? 0 : 1;
}
