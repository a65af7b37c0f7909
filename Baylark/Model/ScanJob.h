#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DiskScanner.h"

namespace baylark {

// One walk as the model drives it: the core's DiskScanner in production, a scripted one in
// tests. The model keeps the job in its `scanner` field; the job's identity is the scan's.
class ScanJob {
public:
  virtual ~ScanJob() = default;
  // Blocks the calling (worker) thread until the walk ends; throws ScanError. Progress is
  // reported from another thread. Called once.
  virtual std::shared_ptr<ScanTree> run(const OnProgress<ScanProgress> &onProgress) = 0;
  // Makes a running run() end with ScanError::cancelled. Safe from any thread, harmless later.
  virtual void cancel() = 0;
};

// The exclusion list of a walk, read when its job runs: reading and normalising thousands of
// stored exclusions takes a while, which the window's thread does not wait for.
using ExclusionReader = std::function<std::vector<std::string>()>;

// Creates the job for a root path, a number of worker threads and the exclusion list.
using ScanJobFactory = std::function<std::shared_ptr<ScanJob>(const std::string &path, int threads,
                                                              ExclusionReader exclusions)>;

// The exclusions, each followed by its real path where that differs (a folder reached through a
// link on the way: the walker spells every path from the root's real path), each once; linear
// in their number. Reads the disk: off the main thread.
std::vector<std::string> withRealPaths(const std::vector<std::string> &exclusions);

// The core's walk of `path`, skipping `exclusions` and their real paths. The list is read, the
// walker made and the real paths read on the thread that runs the job: thousands of exclusions
// take a while. No reader: nothing excluded.
class DiskScanJob final : public ScanJob {
public:
  DiskScanJob(std::string path, int threads, ExclusionReader exclusions)
      : path_(std::move(path)), threads_(threads), exclusions_(std::move(exclusions)) {}
  std::shared_ptr<ScanTree> run(const OnProgress<ScanProgress> &onProgress) override;
  void cancel() override;

private:
  const std::string path_;
  const int threads_;
  const ExclusionReader exclusions_;
  std::mutex lock_; // over scanner_ and cancelled_
  std::unique_ptr<DiskScanner> scanner_;
  bool cancelled_ = false;
};

// Asks the user for a folder to scan. The view brings the dialog; the model only asks.
class FolderChooser {
public:
  virtual ~FolderChooser() = default;
  // Shows a folder-only, single-choice panel with the confirm button `prompt`; calls `done` on
  // the main thread with the chosen folder's absolute path, or nothing when cancelled.
  virtual void chooseFolder(const std::string &prompt,
                            std::function<void(std::optional<std::string>)> done) = 0;
  // The same with several folders allowed; `done` gets them in the panel's order, or nothing
  // when cancelled. Choosers that allow one folder only offer that one.
  virtual void chooseFolders(const std::string &prompt,
                             std::function<void(std::optional<std::vector<std::string>>)> done) {
    chooseFolder(prompt, [done = std::move(done)](std::optional<std::string> folder) {
      done(folder ? std::optional<std::vector<std::string>>({*folder}) : std::nullopt);
    });
  }
};

} // namespace baylark
