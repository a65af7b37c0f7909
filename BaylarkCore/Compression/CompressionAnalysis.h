#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "CompressionContext.h"
#include "TransparentCompression.h"
#include "platform/FileCompression.h"

namespace baylark::TransparentCompression {

// Which files below `roots` (folders or files) are worth compressing and what that would save.
// Writes nothing and never fails. Blocks its thread (run it off the main thread); `isCancelled`
// and `onProgress` are called from worker threads. Setting `flag` from any thread stops the
// walk as cancelling would; the plan then holds what was gathered so far.
CompressionPlan analyze(const std::vector<std::string> &roots, int64_t minimumAgeDays,
                        const std::vector<std::string> &excluding, Date now,
                        const CancelTest &isCancelled,
                        const OnProgress<AnalysisProgress> &onProgress, CancelFlag *flag = nullptr);

// The running system as the analysis sees it, taken once per analysis.
struct SystemSnapshot {
  std::set<FileKey> openFiles;
  std::set<std::string> runningContainers;
  static SystemSnapshot take();
};

CompressionPlan performAnalysis(const std::vector<std::string> &roots, int64_t minimumAgeDays,
                                const std::vector<std::string> &excluding, Date now,
                                const CancelTest &stop,
                                const OnProgress<AnalysisProgress> &onProgress,
                                const SystemSnapshot &snapshot);

// "." and ".." removed without touching the disk; "" stays "".
std::string standardizedPath(const std::string &path);

class Walker {
public:
  struct Dir {
    std::string path;
    std::string top; // the folder that candidates below count toward
    int64_t device = 0;
  };
  struct Partial {
    std::vector<Candidate> candidates;
    int64_t examined = 0;
    ReasonCounts skippedFiles;
    ReasonCounts skippedFolders;
  };

  Walker(std::vector<std::string> roots, Context context, CancelTest stop,
         OnProgress<AnalysisProgress> onProgress);
  CompressionPlan run(int64_t minimumAgeDays);

private:
  void work();
  void scanDirectory(const Dir &dir, std::vector<Dir> &newFolders, Partial &partial);
  void examineFile(int folderFd, const std::string &name, const std::string &path,
                   const FileState &state, std::optional<SkipReason> folderReason,
                   const std::string &top, Partial &partial) const;
  void handleRoot(const std::string &root, Partial &partial);
  void merge(Partial &partial);
  bool isRoot(const std::string &path) const;

  const std::vector<std::string> roots_;
  const Context context_;
  const CancelTest stop_;
  const OnProgress<AnalysisProgress> onProgress_;

  std::mutex lock_; // guards everything below
  std::condition_variable cond_;
  std::vector<Dir> queue_; // a stack: depth first
  int active_ = 0;
  Partial merged_;
  bool stopped_ = false;
  int64_t progressExamined_ = 0;
  int64_t progressCandidates_ = 0;
  int64_t progressSaved_ = 0;
};

} // namespace baylark::TransparentCompression
