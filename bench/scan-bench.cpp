// Walks a path and prints one JSON line: files, directories, bytes, logical, errors, nodes,
// seconds, the process's peak resident memory, and how the walk read: entries whose attributes
// came through the io_uring, directories read ahead. BAYLARK_WALKER_IO=auto|ring|sync sets the
// I/O mode.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>

#include "walker.h"
#include "walker_internal.h"

int main(int argc, char **argv) {
  const char *path = nullptr;
  int threads = 0;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
      threads = std::atoi(argv[++i]);
    else if (!path)
      path = argv[i];
  }
  if (!path) {
    std::fprintf(stderr, "usage: scan-bench PATH [--threads N]\n");
    return 2;
  }
  bl_scan *scan = bl_scan_create(path, threads);
  if (!scan) {
    std::fprintf(stderr, "scan-bench: out of memory\n");
    return 1;
  }
  const int status = bl_scan_run(scan);
  if (status != 0) {
    std::fprintf(stderr, "scan-bench: %s: status %d (%s)\n", path, status,
                 status > 0 ? std::strerror(status) : "walk failed");
    bl_scan_destroy(scan);
    return 1;
  }
  const bl_progress progress = bl_scan_progress(scan);
  const bl_node *root = bl_scan_nodes(scan);
  // A root that is a file is counted by the run itself, not by the workers.
  const bool rootIsFile = root[0].kind != BL_KIND_DIRECTORY;
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("{\"files\": %llu, \"directories\": %llu, \"bytes\": %llu, \"logical\": %llu, "
              "\"errors\": %llu, \"nodes\": %u, \"seconds\": %.6f, \"peak_rss_bytes\": %llu, "
              "\"ring_entries\": %llu, \"read_ahead\": %llu}\n",
              (unsigned long long)(progress.files + (rootIsFile ? 1 : 0)),
              (unsigned long long)progress.directories, (unsigned long long)root[0].size,
              (unsigned long long)root[0].logical, (unsigned long long)progress.errors,
              bl_scan_count(scan), bl_scan_duration(scan),
              (unsigned long long)usage.ru_maxrss * 1024ULL,
              (unsigned long long)bl_scan_ring_stats(scan),
              (unsigned long long)bl_scan_read_ahead_stats(scan));
  bl_scan_destroy(scan);
  return 0;
}
