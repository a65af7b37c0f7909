// Walks a path and prints one JSON line: files, directories, bytes, logical, errors, nodes,
// seconds, the process's peak resident memory, and how the walk read: entries whose attributes
// came through the io_uring, directories read ahead, directories read by the I/O threads.
// BAYLARK_WALKER_IO=auto|ring|sync|deep sets the I/O mode; --io-threads N the I/O threads of the
// deep queue. --series MS samples, every MS milliseconds while the walk runs, the requests the
// walk has under way and the reads in flight on the path's block device, and adds both series
// with their means.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <vector>

#include "walker.h"
#include "walker_internal.h"

namespace {

// The reads in flight on the block device that holds `path` (the first field of its
// "inflight"), or -1 where the device has none (a network or virtual file system).
struct DeviceInFlight {
  explicit DeviceInFlight(const char *path) {
    struct stat st {};
    if (stat(path, &st) != 0)
      return;
    file = "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
           std::to_string(minor(st.st_dev)) + "/inflight";
  }
  long read() const {
    FILE *f = file.empty() ? nullptr : std::fopen(file.c_str(), "r");
    if (!f)
      return -1;
    long reads = -1;
    if (std::fscanf(f, "%ld", &reads) != 1)
      reads = -1;
    std::fclose(f);
    return reads;
  }
  std::string file;
};

std::string seriesJson(const char *name, const std::vector<long> &values) {
  std::string out = ", \"" + std::string(name) + "\": [";
  double sum = 0;
  for (size_t i = 0; i < values.size(); i++) {
    out += (i ? ", " : "") + std::to_string(values[i]);
    sum += static_cast<double>(values[i]);
  }
  char mean[64];
  std::snprintf(mean, sizeof mean, "], \"%s_mean\": %.1f", name,
                values.empty() ? 0.0 : sum / static_cast<double>(values.size()));
  return out + mean;
}

} // namespace

int main(int argc, char **argv) {
  const char *path = nullptr;
  int threads = 0;
  int ioThreads = -1;
  int seriesMs = 0;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
      threads = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--io-threads") == 0 && i + 1 < argc)
      ioThreads = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--series") == 0 && i + 1 < argc)
      seriesMs = std::atoi(argv[++i]);
    else if (!path)
      path = argv[i];
  }
  if (!path) {
    std::fprintf(stderr, "usage: scan-bench PATH [--threads N] [--io-threads N] [--series MS]\n");
    return 2;
  }
  bl_scan *scan = bl_scan_create(path, threads);
  if (!scan) {
    std::fprintf(stderr, "scan-bench: out of memory\n");
    return 1;
  }
  if (ioThreads >= 0)
    bl_scan_set_io_threads(scan, ioThreads);
  std::vector<long> walkSeries, deviceSeries;
  std::atomic<bool> running{true};
  std::thread sampler;
  if (seriesMs > 0)
    sampler = std::thread([&] {
      const DeviceInFlight device(path);
      while (running) {
        walkSeries.push_back(bl_scan_in_flight(scan));
        deviceSeries.push_back(device.read());
        std::this_thread::sleep_for(std::chrono::milliseconds(seriesMs));
      }
    });
  const int status = bl_scan_run(scan);
  running = false;
  if (sampler.joinable())
    sampler.join();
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
  const std::string series = seriesMs > 0 ? seriesJson("in_flight", walkSeries) +
                                                seriesJson("device_in_flight", deviceSeries)
                                          : "";
  std::printf("{\"files\": %llu, \"directories\": %llu, \"bytes\": %llu, \"logical\": %llu, "
              "\"errors\": %llu, \"nodes\": %u, \"seconds\": %.6f, \"peak_rss_bytes\": %llu, "
              "\"ring_entries\": %llu, \"read_ahead\": %llu, \"io_thread_reads\": %llu%s}\n",
              (unsigned long long)(progress.files + (rootIsFile ? 1 : 0)),
              (unsigned long long)progress.directories, (unsigned long long)root[0].size,
              (unsigned long long)root[0].logical, (unsigned long long)progress.errors,
              bl_scan_count(scan), bl_scan_duration(scan),
              (unsigned long long)usage.ru_maxrss * 1024ULL,
              (unsigned long long)bl_scan_ring_stats(scan),
              (unsigned long long)bl_scan_read_ahead_stats(scan),
              (unsigned long long)bl_scan_fetch_stats(scan), series.c_str());
  bl_scan_destroy(scan);
  return 0;
}
