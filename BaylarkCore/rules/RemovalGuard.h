#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ScanTree.h"
#include "platform/FileSystem.h"

namespace baylark {

// The files and folders the package manager installed, asked about one path at a time.
class PackageFiles {
public:
  virtual ~PackageFiles() = default;
  virtual bool owns(const std::string &path) const = 0;
  // Reads what the answers need now, off the thread that will ask; nothing where all is at hand.
  virtual void readNow() const {}
};

// dpkg's file lists (every "*.list" of its info folder), read at the first question and kept.
// Only paths outside the system's own trees are kept: the guard refuses those trees whole.
// Safe from any thread.
class DpkgPackageFiles final : public PackageFiles {
public:
  // The system's own lists are in dpkgInfoFolder: only the composition root names it.
  explicit DpkgPackageFiles(std::string infoFolder);
  static constexpr const char *dpkgInfoFolder = "/var/lib/dpkg/info";
  bool owns(const std::string &path) const override;
  // Reads the lists now, off the thread that will ask (else the first question reads them).
  void readNow() const override;

private:
  void load() const;

  std::string folder_;
  mutable std::once_flag loaded_;
  mutable std::unordered_set<std::string> owned_;
};

// The one answer to "may this item go". It is made once, where the application makes its
// services (ModelEnv::system), from the home folder, the package lists and the Trash, and handed
// to what acts: a removal run takes a copy told the user's exclusions, and the Trash mover asks
// it about the place it holds, just before the move; a screen may ask it early only to show a
// verdict; the rule matcher asks it which places no rule may claim. Nothing else makes one, so
// the next road cannot be told something different.
// Never the home folder, a folder holding it (as written or with its links resolved, so also a
// link on the written spelling of $HOME), "/" and its entries, or a mount point; for a removal
// also the system's own trees (/usr but /usr/local, /etc, /boot, /bin, /sbin, /lib*, /var/lib,
// /proc, /sys, /dev, /run), what the package manager installed and, where the guard was told of
// them, the Trash (what is in it or holds it) and the user's exclusions (what lies in one or holds
// one). Spellings alone would let a bind mount through (home, or /usr/share, shown again under
// another name): a place that knows its identity is also compared by (device, inode) with home,
// the folders holding it, the system trees, the Trash and what holds it, and the excluded
// folders, and a place reached through a bind mount is also checked under the name its volume
// gives it (/proc/self/mountinfo). A copy is told more without changing the one it came from;
// asking is const and safe from any thread.
class RemovalGuard {
public:
  enum class Refusal : uint8_t {
    homeFolder,
    holdsHomeFolder,
    topLevel, // "/" or one of its entries
    mountPoint,
    systemFolder,
    packageFile,
    inTrash,    // already in the Trash
    holdsTrash, // holds the Trash itself
    excluded,   // in a folder the user excluded, or holding one
    // The user's exclusions could not all be read: any place may lie in one.
    exclusionsUnread,
  };
  // A rule's claim is refused only the structure (home, what holds it, top level, mount points):
  // the system's trees still show what fills them, and their tools may still clean them.
  enum class Scope : uint8_t { claim, removal };

  // One place as the guard looks at it: the spelling it was given, the same with the links
  // above it resolved (the item itself is never followed: a link goes, not its target), and
  // whether a volume is mounted on it.
  struct Place {
    std::string written;
    std::string resolved;
    bool mountPoint = false;
    std::optional<FileIdentity> identity{};
    // The place under the other names a bind mount on its road gives it (otherNamesOf).
    std::vector<std::string> otherNames{};
  };
  // Reads the disk (realpath of the folder holding it, statx, the mount table): blocking.
  static Place placeAt(const std::string &path);
  // The same for an item held open: `written` as the caller names it, `realFolder` the folder's
  // path as the kernel holds it.
  static Place placeOf(const std::string &written, const std::string &realFolder,
                       const std::string &name, const FileIdentity &identity, bool mountPoint);
  // A node as its tree knows it: below the root no component is a link, so `realRoot` (the
  // root with its links resolved) stands for all of them. No system call.
  static Place placeOf(const ScanTree &tree, int node, const std::string &realRoot);

  // Reads the home folder's identity and the system trees' now (a few system calls); the package
  // lists are read at their first question, or by readPackageListsNow.
  RemovalGuard(std::string home, std::shared_ptr<const PackageFiles> packages);

  // The Trash a mover puts items in: `homeTrash` (a link to it is taken as its target) and the
  // Trashes of `uid` on every volume ($topdir/.Trash and $topdir/.Trash-$uid). Without it the
  // guard knows no Trash.
  RemovalGuard &knowTrash(std::string homeTrash, uint32_t uid);
  // The folders the user excluded, as stored (the spelling and its real path): nothing in one,
  // nor holding one, goes. Reads each folder's identity now.
  RemovalGuard &knowExclusions(const std::vector<std::string> &folders);
  // The user's exclusions could not all be read (their settings file cannot be read whole):
  // every removal is refused as exclusionsUnread, a removal's tool step too, until a copy is told
  // the whole list. What only puts back what a removal took removes nothing and is not refused:
  // an undo or a restore from the Trash, and a project's wake, whose tools run in the project
  // folder to rebuild the folders its hibernation moved (runWake).
  RemovalGuard &knowExclusionsUnread();
  bool exclusionsUnread() const { return exclusionsUnread_; }

  std::optional<Refusal> check(const Place &place, Scope scope = Scope::removal) const;
  std::optional<Refusal> check(const std::string &path, Scope scope = Scope::removal) const {
    return check(placeAt(path), scope);
  }
  // Only the user's exclusions: whether the place lies in one or holds one (a removal of it is
  // refused as `excluded`). Reads the identity of the place and each folder above it.
  bool excludes(const Place &place) const;

  // Why, in English words that follow a path and ": ", as the other failures read.
  static const char *reason(Refusal refusal);
  // The same as a sentence, for a blocked verdict (also its key in the "Localizable" table).
  static const char *sentence(Refusal refusal);
  // The errno that stands for it in a failure: EINVAL for the Trash, else EPERM.
  static int errorCode(Refusal refusal);

  const std::string &home() const { return home_; }
  // Reads the package lists now, off the thread that will ask.
  void readPackageListsNow() const;

private:
  std::optional<Refusal> checkSpelling(const std::string &path, Scope scope) const;
  std::optional<Refusal> checkIdentity(const FileIdentity &identity, Scope scope) const;
  std::optional<Refusal> checkTrash(const Place &place) const;

  std::string home_;         // lexically clean
  std::string resolvedHome_; // the same with every link resolved, when it exists
  std::shared_ptr<const PackageFiles> packages_;
  // Home and each folder holding it, then the system's trees, by (device, inode).
  std::vector<std::pair<FileIdentity, Refusal>> identities_;
  struct Trash {
    std::string home;
    uint32_t uid = 0;
  };
  std::optional<Trash> trash_;
  // The excluded folders as spelled (lexically clean), every folder holding one, and the excluded
  // folders by (device, inode).
  std::unordered_set<std::string> excluded_;
  std::unordered_set<std::string> holdingExcluded_;
  std::set<std::pair<uint64_t, uint64_t>> excludedFolders_;
  bool exclusionsUnread_ = false;
};

} // namespace baylark
