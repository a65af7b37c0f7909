// The plain baseline of replacement: FIDEDUPERANGE of every pair read from standard input, one
// "SOURCE<TAB>DESTINATION" line each, whole files in 16 MiB steps; nothing else is checked.
// Usage: dedupe-pairs-bench < PAIRS
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint64_t step = 16 << 20;

// Shares the source's whole length with the destination, step by step, and stops at the first
// request that fails. An empty source needs no request and counts as done.
bool dedupe(const std::string &source, const std::string &destination) {
  const int from = ::open(source.c_str(), O_RDONLY);
  const int to = ::open(destination.c_str(), O_RDONLY);
  struct stat facts {};
  bool done = from >= 0 && to >= 0 && ::fstat(from, &facts) == 0;
  const uint64_t size = done ? static_cast<uint64_t>(facts.st_size) : 0;
  // The kernel's struct ends in an array without a length, so room for its one destination is
  // added by hand.
  std::vector<unsigned char> buffer(sizeof(file_dedupe_range) + sizeof(file_dedupe_range_info));
  auto *range = reinterpret_cast<file_dedupe_range *>(buffer.data());
  for (uint64_t offset = 0; done && offset < size;) {
    // Clears the last answer and keeps the reserved fields zero, as the kernel demands.
    std::fill(buffer.begin(), buffer.end(), 0);
    range->src_offset = offset;
    range->src_length = std::min(size - offset, step);
    range->dest_count = 1;
    range->info[0].dest_fd = to;
    range->info[0].dest_offset = offset;
    // The ioctl can succeed while the destination's own status tells of differing bytes or an
    // error. Zero bytes shared also ends the loop, which could not advance otherwise.
    done = ::ioctl(from, FIDEDUPERANGE, range) == 0 && range->info[0].status == 0 &&
           range->info[0].bytes_deduped > 0;
    // Advances by what was really shared, which may be less than asked; 40 MiB takes at least
    // three requests: 16, 16 and 8.
    offset += range->info[0].bytes_deduped;
  }
  if (from >= 0)
    ::close(from);
  if (to >= 0)
    ::close(to);
  return done;
}

} // namespace

int main() {
  const auto start = std::chrono::steady_clock::now();
  int pairs = 0, failed = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    // The first tab splits the line; a line without one is passed over and not counted.
    const auto tab = line.find('\t');
    if (tab == std::string::npos)
      continue;
    ++pairs;
    if (!dedupe(line.substr(0, tab), line.substr(tab + 1)))
      ++failed;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("dedupe-pairs %.3f s: %d pairs, %d failed\n", seconds, pairs, failed);
  return failed == 0 ? 0 : 1;
}
