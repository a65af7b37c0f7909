/*
 * Checks the decisions made before a file is touched: how a path is folded, which locations are
 * skipped and why, which files are held open and which applications count as running. The path
 * tests call foldPath and systemRules directly, with folded exclusions as input. The process tests
 * fill the maps of a fake process source first, because openFileKeys and runningBundleIdentifiers
 * read through it. A fake application index answers from path prefixes, so the results do not
 * depend on what the machine runs or has installed.
 */
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "CompressionContext.h"
#include "platform/ApplicationIndex.h"
#include "platform/ProcessSource.h"

using namespace baylark;
using namespace baylark::TransparentCompression;

namespace {

class FakeProcesses : public ProcessSource {
public:
  std::map<int32_t, std::vector<DescriptorFacts>> descriptors;
  std::map<int32_t, std::string> executables;

  // Gives the union of the two maps, so a test may describe a process by its descriptors, its
  // executable or both. The second loop passes over a pid the first has already added, so a
  // process present in both maps is listed once.
  std::vector<int32_t> allProcessIDs() const override {
    std::vector<int32_t> ids;
    for (const auto &[pid, list] : descriptors)
      ids.push_back(pid);
    for (const auto &[pid, path] : executables)
      if (!descriptors.count(pid))
        ids.push_back(pid);
    return ids;
  }
  // A pid known only from the executables map is reported as ended and leaves the output
  // untouched, as for a process that exits between being enumerated and being asked.
  Listing listDescriptors(int32_t pid, std::vector<DescriptorFacts> &out) const override {
    const auto it = descriptors.find(pid);
    if (it == descriptors.end())
      return Listing::ended;
    out = it->second;
    return Listing::listed;
  }
  std::string descriptorPath(int32_t, int32_t) const override { return {}; }
  ProcessFacts facts(int32_t pid) const override {
    const auto it = executables.find(pid);
    // An unknown pid yields an empty executable path rather than an error, the same answer as for
    // pid 14 in the last test.
    return {it == executables.end() ? "" : it->second, "", 1000, 1000};
  }
};

class FakeApplications : public ApplicationIndex {
public:
  // Searching backwards from position 0 can match only at the start, so these are prefix tests.
  // Two executables below /opt/editor/ therefore lead to one application path.
  std::optional<std::string> enclosingAppPath(const std::string &executable) const override {
    if (executable.rfind("/opt/editor/", 0) == 0)
      return "/usr/share/applications/org.example.Editor.desktop";
    // This path lacks the word Editor, so appBundleIdentifier finds nothing for it: an application
    // that exists but has no identifier.
    if (executable.rfind("/opt/broken/", 0) == 0)
      return "/usr/share/applications/broken.desktop";
    return std::nullopt;
  }
  std::optional<std::string> appBundleIdentifier(const std::string &appPath) const override {
    // Counted before the lookup, so a question without an answer counts as well.
    ++asked;
    if (appPath.find("Editor") != std::string::npos)
      return "org.example.Editor";
    return std::nullopt;
  }
  std::optional<std::string> appName(const std::string &) const override { return std::nullopt; }
  std::optional<std::string> mainExecutablePath(const std::string &) const override {
    return std::nullopt;
  }
  // Mutable because the interface's lookup is const and still has to count.
  mutable int asked = 0;
};

} // namespace

TEST(CompressionContext, FoldPathGivesOneCanonicalForm) {
  // A folded path ends in one slash, which lets a prefix test respect folder names:
  // "/Users/a/Dev/" is no prefix of "/Users/a/Developer/". The row "/variable" guards the same
  // boundary for the /var rewrite.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/", "/"},
      {"", "/"},
      {"///", "/"},
      {"/Users/a/", "/Users/a/"},
      {"/System/Volumes/Data/Users/a/", "/Users/a/"},
      {"/System/Volumes/Data", "/System/Volumes/Data/"},
      {"/tmp", "/private/tmp/"},
      {"/var/db/x", "/private/var/db/x/"},
      {"/variable", "/variable/"},
      {"/etc/", "/private/etc/"},
      {"/home/a/Dev//", "/home/a/Dev/"},
  };
  for (const auto &[path, folded] : cases)
    EXPECT_EQ(foldPath(path), folded) << path;
}

TEST(CompressionContext, LocationRulesFollowTheEdgeList) {
  // The first identifier decides the Library/Containers rows, the second the .var/app rows.
  // Identifiers missing from this set, such as org.example.Idle, must leave their folders
  // eligible.
  const std::set<std::string> running{"com.example.editor", "org.example.Editor"};
  const std::vector<std::string> exclusions{foldPath("/Users/a/Dev")};
  struct Case {
    std::string path;
    std::optional<SkipReason> reason;
  };
  const std::vector<Case> cases{
      {"/", std::nullopt},
      {"/Users/a/Dev", SkipReason::excluded},
      {"/Users/a/Dev/sub", SkipReason::excluded},
      {"/Users/a/Developer", std::nullopt},
      {"/System/Volumes/Data/Users/a/Library/CloudStorage/x", SkipReason::cloudFile},
      {"/Users/a/Library/Mobile Documents/y", SkipReason::cloudFile},
      {"/Applications/X.app/Contents/MacOS", SkipReason::appCode},
      {"/Applications/X.app/Contents/Library/LoginItems", SkipReason::appCode},
      {"/Applications/X.app/Contents/Resources", std::nullopt},
      {"/Applications/X.app/Contents", std::nullopt},
      {"/Library/Frameworks/Y.framework", SkipReason::appCode},
      {"/Users/a/Library/Containers/com.example.editor", SkipReason::inUse},
      {"/Users/a/Library/Containers/com.example.other", std::nullopt},
      {"/Users/a/Library/Containers", std::nullopt},
      {"/Users/a/Library/Application Support/MobileSync/Backup", SkipReason::backup},
      {"/Volumes/T/Backups.backupdb", SkipReason::backup},
      {"/Volumes/T/x.sparsebundle", SkipReason::backup},
      {"/Users/a/Pictures/P.photoslibrary", SkipReason::appDataStore},
      {"/Users/a/VMs/W.VMwareVM", SkipReason::appDataStore},
      {"/var/folders/ab/T", std::nullopt},
      {"/var/db/x", SkipReason::systemLocation},
      {"/private/var/db/x", SkipReason::systemLocation},
      {"/home/a/.Trash/x", SkipReason::systemLocation},
      // The Linux places.
      {"/usr/share/doc", SkipReason::systemLocation},
      {"/var/lib/flatpak/app", SkipReason::systemLocation},
      {"/etc/ssl", SkipReason::systemLocation},
      {"/opt/google/chrome", SkipReason::appCode},
      {"/snap/core/1", SkipReason::appCode},
      {"/home/a/.local/share/flatpak/app", SkipReason::appCode},
      {"/home/a/.local/share/Trash/files", SkipReason::systemLocation},
      {"/mnt/data/.Trash-1000/files", SkipReason::systemLocation},
      {"/mnt/data/.snapshots/12/snapshot", SkipReason::backup},
      {"/timeshift-btrfs/snapshots", SkipReason::backup},
      {"/home/a/.local/share/containers/storage", SkipReason::appDataStore},
      {"/home/a/.var/app/org.example.Editor/data", SkipReason::inUse},
      {"/home/a/.var/app/org.example.Idle/data", std::nullopt},
      {"/home/a/share/Trash", std::nullopt},
      {"/home/a/Documents", std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(systemRules(c.path, running, exclusions), c.reason) << c.path;
  // Both "/" and the empty path fold to "/", which is a prefix of every absolute path, so either
  // exclusion covers everything.
  EXPECT_EQ(systemRules("/home/a", {}, {foldPath("/")}), SkipReason::excluded);
  EXPECT_EQ(systemRules("/home/a", {}, {foldPath("")}), SkipReason::excluded);
}

TEST(CompressionContext, OpenFilesLeaveOutThisProcessAndNonFiles) {
  FakeProcesses processes;
  const auto self = static_cast<int32_t>(::getpid());
  processes.descriptors[self] = {{3, 1, S_IFREG | 0644, 1, 10, 0, 0}};
  // The fourth and fifth values become the device and inode of the key. Of inodes 20, 21 and 22
  // only the regular file 20 may remain; the socket and the folder drop out.
  processes.descriptors[self + 1] = {{3, 1, S_IFREG | 0644, 1, 20, 0, 0},
                                     {4, 1, S_IFSOCK | 0777, 1, 21, 0, 0},
                                     {5, 1, S_IFDIR | 0755, 1, 22, 0, 0}};
  processes.descriptors[self + 2] = {{7, 0, S_IFREG | 0600, 2, 30, 0, 0}};
  const std::set<FileKey> expected{{1, 20}, {2, 30}};
  EXPECT_EQ(openFileKeys(processes), expected);
}

TEST(CompressionContext, RunningApplicationsAreAskedOnce) {
  FakeProcesses processes;
  processes.executables = {{10, "/opt/editor/bin/editor"},
                           {11, "/opt/editor/lib/helper"},
                           {12, "/opt/broken/bin/x"},
                           {13, "/usr/bin/bash"},
                           {14, ""}};
  FakeApplications applications;
  EXPECT_EQ(runningBundleIdentifiers(processes, applications),
            std::set<std::string>{"org.example.Editor"});
  // Pids 10 and 11 share one application path and 12 has another, which makes two questions. Pids
  // 13 and 14 belong to no application, so no identifier is asked for.
  EXPECT_EQ(applications.asked, 2);
}
