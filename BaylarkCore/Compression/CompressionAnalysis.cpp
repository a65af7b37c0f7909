/*
 * Finds the files below the given roots that are worth compressing and returns them as a plan,
 * reading the disk but changing nothing. The analyze function joins the two ways to stop and takes
 * a snapshot of the system, and performAnalysis turns the arguments into the rules context for a
 * Walker. Its run method judges the roots on the calling thread, then starts workers that share
 * one stack of folders under a lock. Each worker gathers results privately and merges them once,
 * when the stack is used up or a stop is seen. After the workers are joined, run sorts and sums
 * the merged results without the lock.
 */
#include "CompressionAnalysis.h"
#include "CompressOne.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "CompressionChecks.h"
#include "Uptime.h"
#include "platform/FileCompression.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace baylark::TransparentCompression {

namespace {

constexpr int64_t progressEvery = 4096;
constexpr int64_t stopTestEvery = 1024;
constexpr int minimumWorkers = 2;
constexpr int maximumWorkers = 8;

struct DirCloser {
  void operator()(DIR *dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Opens a folder without following a link at its path (it may have been swapped meanwhile).
DirHandle openFolder(const std::string &path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  DIR *dir = ::fdopendir(fd);
  // On success the stream owns the descriptor and closedir closes it; on failure it still belongs
  // to this function and would leak if not closed here.
  if (!dir)
    ::close(fd);
  return DirHandle(dir);
}

void addCounts(ReasonCounts &into, const ReasonCounts &from) {
  for (const auto &[reason, count] : from)
    into[reason] += count;
}

// Larger savings come first and equal ones are ordered by path, so the order does not depend on
// which worker finished first.
bool bySavingThenPath(int64_t savedA, const std::string &pathA, int64_t savedB,
                      const std::string &pathB) {
  if (savedA != savedB)
    return savedA > savedB;
  return pathA < pathB;
}

} // namespace

SystemSnapshot SystemSnapshot::take() { return {openFileKeys(), runningBundleIdentifiers()}; }

// Works on the text alone, so a link before ".." is not resolved. "/a/./b//../c" gives "/a/c",
// "a/.." gives "." and "/.." gives "/".
std::string standardizedPath(const std::string &path) {
  if (path.empty())
    return path;
  const bool absolute = path.front() == '/';
  std::vector<std::string> kept;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t slash = std::min(path.find('/', start), path.size());
    const std::string part = path.substr(start, slash - start);
    if (part == "..") {
      // A ".." removes the part before it. With nothing left to remove, an absolute path stays at
      // "/", while a relative one keeps the ".." because it climbs above its start: "../x/.."
      // gives "..".
      if (!kept.empty() && kept.back() != "..")
        kept.pop_back();
      else if (!absolute)
        kept.push_back(part);
    } else if (!part.empty() && part != ".") {
      kept.push_back(part);
    }
    start = slash + 1;
  }
  std::string result = absolute ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i)
    result += (i ? "/" : "") + kept[i];
  return result.empty() ? "." : result;
}

CompressionPlan analyze(const std::vector<std::string> &roots, int64_t minimumAgeDays,
                        const std::vector<std::string> &excluding, Date now,
                        const CancelTest &isCancelled,
                        const OnProgress<AnalysisProgress> &onProgress, CancelFlag *flag) {
  CancelFlag ownFlag;
  CancelFlag &cancel = flag ? *flag : ownFlag;
  // Holds references to locals and arguments, which is sound because performAnalysis returns only
  // after the workers that call it are joined.
  const auto stop = [&cancel, &isCancelled] { return cancel.isSetOrCancelled(isCancelled); };
  return performAnalysis(roots, minimumAgeDays, excluding, now, stop, onProgress,
                         SystemSnapshot::take());
}

CompressionPlan performAnalysis(const std::vector<std::string> &roots, int64_t minimumAgeDays,
                                const std::vector<std::string> &excluding, Date now,
                                const CancelTest &stop,
                                const OnProgress<AnalysisProgress> &onProgress,
                                const SystemSnapshot &snapshot) {
  Context context;
  context.now = now;
  // Days become seconds: 30 days are 2,592,000. A negative age counts as 0, which precheck takes
  // as no age limit, but the plan still records the number as it was given.
  context.minimumAge = static_cast<double>(std::max<int64_t>(minimumAgeDays, 0)) * 86400.0;
  context.uid = ::getuid();
  context.openFiles = snapshot.openFiles;
  context.runningContainers = snapshot.runningContainers;
  for (const std::string &path : excluding)
    context.excluded.push_back(foldPath(path));
  std::vector<std::string> standardized;
  for (const std::string &root : roots)
    standardized.push_back(standardizedPath(root));
  Walker walker(std::move(standardized), std::move(context), stop, onProgress);
  return walker.run(minimumAgeDays);
}

Walker::Walker(std::vector<std::string> roots, Context context, CancelTest stop,
               OnProgress<AnalysisProgress> onProgress)
    : roots_(std::move(roots)), context_(std::move(context)), stop_(std::move(stop)),
      onProgress_(std::move(onProgress)) {}

// Needs the exact text, which holds because child paths are built from roots already in
// standardized form.
bool Walker::isRoot(const std::string &path) const {
  return std::find(roots_.begin(), roots_.end(), path) != roots_.end();
}

// Runs before the workers exist, which is why it may push to queue_ without taking the lock.
void Walker::handleRoot(const std::string &root, Partial &partial) {
  const auto state = FileState::read(root);
  if (!state)
    return; // a root that is not there is passed over
  // A root that is no folder is judged by the rules of its parent folder and also counts toward
  // that parent. A refusal goes into the file counts here, not the folder counts.
  if ((state->mode & S_IFMT) != S_IFDIR) {
    const std::string folder = parentFolder(root);
    auto reason = systemRules(folder, context_.runningContainers, context_.excluded);
    if (!reason && !isCompressionVolume(folder))
      reason = SkipReason::unsupportedVolume;
    // The whole path serves as the name, relative to the working directory, so examineFile must
    // take the last component itself before it applies the name rule.
    examineFile(AT_FDCWD, root, root, *state, reason, folder, partial);
    return;
  }
  auto reason = systemRules(root, context_.runningContainers, context_.excluded);
  if (!reason && !isCompressionVolume(root))
    reason = SkipReason::unsupportedVolume;
  if (reason) {
    ++partial.skippedFolders[*reason];
    return;
  }
  queue_.push_back(Dir{root, root, state->device});
}

CompressionPlan Walker::run(int64_t minimumAgeDays) {
  const uint64_t started = uptimeNanoseconds();
  Partial rootsPartial;
  for (const std::string &root : roots_)
    handleRoot(root, rootsPartial);
  merge(rootsPartial);

  // The thread count may be reported as 0 when it is unknown; the clamp then still gives 2
  // workers, and a machine with 32 threads gets 8.
  const int width = std::clamp(static_cast<int>(std::thread::hardware_concurrency()),
                               minimumWorkers, maximumWorkers);
  std::vector<std::thread> workers;
  for (int i = 0; i < width; ++i)
    workers.emplace_back([this] { work(); });
  for (std::thread &worker : workers)
    worker.join();

  CompressionPlan plan;
  plan.roots = roots_;
  plan.minimumAgeDays = minimumAgeDays;
  plan.candidates = std::move(merged_.candidates);
  // The road to each candidate's folder as it is now: the swap that may rewrite it later acts
  // only in that very folder. One look per folder.
  std::vector<std::string> folders;
  // Entry i of folders and roads belongs to candidate i, so the roads must be assigned before the
  // candidates are sorted below.
  for (const Candidate &candidate : plan.candidates)
    folders.push_back(parentFolder(candidate.path));
  auto roads = ScannedPath::lookAll(folders, paths::homeFolder());
  for (size_t i = 0; i < roads.size(); ++i)
    if (roads[i])
      plan.candidates[i].folderRoad = std::move(roads[i]).value();
  std::stable_sort(
      plan.candidates.begin(), plan.candidates.end(), [](const Candidate &a, const Candidate &b) {
        return bySavingThenPath(a.estimatedSavedBytes, a.path, b.estimatedSavedBytes, b.path);
      });
  // Sums the candidates by topFolder. For a scanned root this is the root's direct child, so a
  // file lying directly in the root gets a summary under its own path.
  std::map<std::string, FolderSummary> summaries;
  for (const Candidate &candidate : plan.candidates) {
    FolderSummary &summary = summaries[candidate.topFolder];
    summary.path = candidate.topFolder;
    ++summary.candidateCount;
    summary.allocatedBytes += candidate.allocatedBytes;
    summary.estimatedSavedBytes += candidate.estimatedSavedBytes;
    plan.allocatedBytes += candidate.allocatedBytes;
    plan.estimatedSavedBytes += candidate.estimatedSavedBytes;
  }
  for (auto &[path, summary] : summaries)
    plan.folders.push_back(std::move(summary));
  std::stable_sort(
      plan.folders.begin(), plan.folders.end(), [](const FolderSummary &a, const FolderSummary &b) {
        return bySavingThenPath(a.estimatedSavedBytes, a.path, b.estimatedSavedBytes, b.path);
      });
  plan.filesExamined = merged_.examined;
  plan.skippedFiles = merged_.skippedFiles;
  plan.skippedFolders = merged_.skippedFolders;
  plan.duration = static_cast<double>(uptimeNanoseconds() - started) / 1e9;
  // stopped_ can be read without the lock since the workers are joined. The second test also marks
  // the plan as cancelled when the stop came after the last folder was scanned.
  plan.wasCancelled = stopped_ || (cancelRequested(stop_));
  return plan;
}

void Walker::work() {
  Partial own;
  for (;;) {
    std::unique_lock guard(lock_);
    // An empty stack alone does not mean the end, because a worker still scanning may add
    // subfolders. The work is done only when the stack is empty and active_ is 0.
    cond_.wait(guard, [this] { return !queue_.empty() || active_ < 1 || stopped_; });
    if (queue_.empty() || stopped_) {
      cond_.notify_all();
      // merge takes the same mutex, which is not recursive, so keeping it here would deadlock.
      // Results gathered before a stop are merged too.
      guard.unlock();
      merge(own);
      return;
    }
    const Dir dir = std::move(queue_.back());
    queue_.pop_back();
    // Raised under the same lock as the pop. Otherwise another worker could see an empty stack
    // with nobody active and leave while this folder's subfolders are still to come.
    ++active_;
    guard.unlock();

    const int64_t examinedBefore = own.examined;
    const size_t candidatesBefore = own.candidates.size();
    std::vector<Dir> found;
    // The scan and the stop test run without the lock, so slow disk reads or a slow callback do
    // not hold up the other workers.
    scanDirectory(dir, found, own);
    int64_t savedAfter = 0;
    for (size_t i = candidatesBefore; i < own.candidates.size(); ++i)
      savedAfter += own.candidates[i].estimatedSavedBytes;
    const bool stopNow = cancelRequested(stop_);

    guard.lock();
    if (stopNow)
      stopped_ = true;
    // The subfolders are pushed before active_ drops, in one locked section, so the end condition
    // cannot become true between the two steps.
    for (Dir &folder : found)
      queue_.push_back(std::move(folder));
    --active_;
    const int64_t grown = own.examined - examinedBefore;
    progressExamined_ += grown;
    progressCandidates_ += static_cast<int64_t>(own.candidates.size() - candidatesBefore);
    progressSaved_ += savedAfter;
    // Due when this folder carried the total over a multiple of 4096: from 4000 to 4200 the
    // quotient goes from 0 to 1 and a report is sent, from 5000 to 5100 it stays 1 and none is.
    const bool due =
        onProgress_ && grown > 0 &&
        progressExamined_ / progressEvery != (progressExamined_ - grown) / progressEvery;
    // Copied under the lock but delivered after it is released, so reports from two workers may
    // overlap or arrive out of order.
    const AnalysisProgress report{progressExamined_, progressCandidates_, progressSaved_};
    cond_.notify_all();
    guard.unlock();
    if (due)
      onProgress_(report);
  }
}

void Walker::scanDirectory(const Dir &dir, std::vector<Dir> &newFolders, Partial &partial) {
  // A folder that cannot be opened is passed over without being counted as skipped.
  const DirHandle folder = openFolder(dir.path);
  if (!folder)
    return;
  const int folderFd = ::dirfd(folder.get());
  const auto folderReason = systemRules(dir.path, context_.runningContainers, context_.excluded);
  // Both tests are needed: a direct child of a root also has path equal to top, yet its contents
  // must count toward that child and not toward their own paths.
  const bool scanningRoot = dir.path == dir.top && isRoot(dir.path);
  int64_t counted = 0;
  while (const dirent *entry = ::readdir(folder.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..")
      continue;
    // Lets a very large folder end early, at its 1024th entry, its 2048th and so on. What was
    // found up to then stays in partial.
    if (++counted % stopTestEvery == 0 && cancelRequested(stop_))
      return;
    // Our own temporary files are no user files, even when a killed run left one.
    if (isTemporaryName(name))
      continue;
    const std::string child = dir.path == "/" ? "/" + name : dir.path + "/" + name;
    bool mountRoot = false;
    // Looks the name up relative to the open descriptor, so the entry belongs to the folder being
    // listed even if its path now leads elsewhere.
    const auto state = FileState::readAt(folderFd, name, &mountRoot, false);
    if (!state)
      continue;
    const std::string childTop = scanningRoot ? child : dir.top;
    switch (state->mode & S_IFMT) {
    case S_IFDIR:
      // Another volume mounted here is not entered; a btrfs subvolume (own device number, but
      // no mount) belongs to the same file system and is, unless it is read-only (a snapshot).
      if (state->device != dir.device && (mountRoot || isInReadOnlySubvolume(folderFd, name))) {
        ++partial.skippedFolders[SkipReason::unsupportedVolume];
      } else if (state->flags & datalessFlag) {
        ++partial.skippedFolders[SkipReason::cloudFile];
      } else if (auto reason = systemRules(child, context_.runningContainers, context_.excluded)) {
        ++partial.skippedFolders[*reason];
      } else {
        // Carries the child's own device number, so entries inside an accepted subvolume are
        // compared with that subvolume and not with the folder above it.
        newFolders.push_back(Dir{child, childTop, state->device});
      }
      break;
    case S_IFREG:
      examineFile(folderFd, name, child, *state, folderReason, childTop, partial);
      break;
    default:
      break; // links, devices, sockets and pipes are neither followed nor counted
    }
  }
}

// Checks run from cheap to costly: known facts first, then the open and the content reads. Each
// call ends in exactly one skip reason or one candidate, so examined equals the skipped files plus
// the candidates.
void Walker::examineFile(int folderFd, const std::string &name, const std::string &path,
                         const FileState &state, std::optional<SkipReason> folderReason,
                         const std::string &top, Partial &partial) const {
  ++partial.examined;
  auto skip = [&partial](SkipReason reason) { ++partial.skippedFiles[reason]; };
  if (folderReason)
    return skip(*folderReason);
  if (auto reason = precheck(state, context_))
    return skip(*reason);
  if (auto reason = nameRule(lastPathComponent(name)))
    return skip(*reason);
  // Matches by device and inode, so a file held open under another path is recognised. The set
  // dates from the start of the analysis.
  if (context_.openFiles.count(FileKey{state.device, state.inode}))
    return skip(SkipReason::inUse);
  const UniqueFd fd(openForReadingAt(folderFd, name));
  if (fd.get() < 0)
    return skip(SkipReason::unreadable);
  const ProbeResult probed = probe(fd.get(), path, state, true);
  if (probed.reason)
    return skip(*probed.reason);
  Candidate candidate;
  candidate.path = path;
  candidate.logicalBytes = state.size;
  candidate.allocatedBytes = state.allocatedBytes();
  // The estimate is already rounded up to whole 4096-byte units by probe, so it compares directly
  // with the allocated size.
  candidate.estimatedSavedBytes =
      std::max<int64_t>(candidate.allocatedBytes - probed.estimatedBytes, 0);
  candidate.modified = state.mtime.date();
  candidate.accessed = state.atime.date();
  candidate.device = state.device;
  candidate.inode = state.inode;
  candidate.topFolder = top;
  partial.candidates.push_back(std::move(candidate));
}

void Walker::merge(Partial &partial) {
  std::lock_guard guard(lock_);
  for (Candidate &candidate : partial.candidates)
    merged_.candidates.push_back(std::move(candidate));
  merged_.examined += partial.examined;
  addCounts(merged_.skippedFiles, partial.skippedFiles);
  addCounts(merged_.skippedFolders, partial.skippedFolders);
  // Emptying it means that a second merge of the same partial would add nothing twice.
  partial = Partial{};
}

} // namespace baylark::TransparentCompression
