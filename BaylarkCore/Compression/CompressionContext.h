#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TransparentCompression.h"

#include "platform/ProcessSource.h"

namespace baylark {
class ApplicationIndex;
} // namespace baylark

namespace baylark::TransparentCompression {

using baylark::FileKey;

// The facts every per-file check needs, fixed for one analysis or one file of a run.
struct Context {
  Date now = 0;
  std::optional<double> minimumAge;        // seconds; absent, zero or negative: no age check
  uint32_t uid = 0;                        // the only owner whose files are touched
  std::set<FileKey> openFiles;             // open in other processes
  std::set<std::string> runningContainers; // application ids of running applications
  std::vector<std::string> excluded;       // folded, each ending in "/"
};

// The canonical form the location rules compare: no trailing "/" runs, the data-volume prefix
// dropped, /var, /tmp and /etc under /private, and one trailing "/".
std::string foldPath(const std::string &path);

// Why the contents of the folder at `path` (not yet folded) must be left alone, or nothing.
// `excluded` must already be folded.
std::optional<SkipReason> systemRules(const std::string &path,
                                      const std::set<std::string> &runningContainers,
                                      const std::vector<std::string> &excluded);

// Regular files that other processes hold open or mapped, as (device, inode); this process is
// left out.
std::set<FileKey> openFileKeys(const ProcessSource &processes);
// Application ids (desktop-file ids, Flatpak app ids) of the applications whose programs run.
std::set<std::string> runningBundleIdentifiers(const ProcessSource &processes,
                                               const ApplicationIndex &applications);

// The same two snapshots from /proc and the XDG application folders.
std::set<FileKey> openFileKeys();
std::set<std::string> runningBundleIdentifiers();

} // namespace baylark::TransparentCompression
