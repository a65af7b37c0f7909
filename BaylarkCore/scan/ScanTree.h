#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "LongJob.h"
#include "platform/FileSystem.h"
#include "walker.h"

namespace baylark {

// The read-only model of one finished scan, over the walker's arrays in place. Nodes are
// addressed by index (0 = root); indices never change while the tree lives, also after removals.
// Shared by many owners: hold it in a std::shared_ptr.
class ScanTree {
public:
  enum class Kind : uint8_t { file = 0, directory = 1, symlink = 2, other = 3 };
  // No value for 4 or more.
  static std::optional<Kind> kindFromRawValue(uint8_t raw);

  struct NodeFlags {
    uint32_t rawValue = 0;

    static constexpr uint32_t hardLinkDuplicate = BL_FLAG_HARDLINK_DUPLICATE;
    static constexpr uint32_t cloneDuplicate = BL_FLAG_CLONE_DUPLICATE;
    static constexpr uint32_t sharesBlocks = BL_FLAG_SHARES_BLOCKS;
    static constexpr uint32_t dataless = BL_FLAG_DATALESS;
    static constexpr uint32_t compressed = BL_FLAG_COMPRESSED;
    static constexpr uint32_t sparse = BL_FLAG_SPARSE;
    static constexpr uint32_t purgeable = BL_FLAG_PURGEABLE;
    static constexpr uint32_t unreadable = BL_FLAG_UNREADABLE;
    static constexpr uint32_t firmlink = BL_FLAG_FIRMLINK;
    static constexpr uint32_t mountPoint = BL_FLAG_MOUNT_POINT;
    static constexpr uint32_t error = BL_FLAG_ERROR;
    static constexpr uint32_t excluded = BL_FLAG_EXCLUDED;
    static constexpr uint32_t removed = BL_FLAG_REMOVED;

    constexpr NodeFlags() = default;
    constexpr explicit NodeFlags(uint32_t raw) : rawValue(raw) {}
    constexpr NodeFlags(std::initializer_list<uint32_t> members) {
      for (uint32_t m : members)
        rawValue |= m;
    }
    constexpr bool contains(uint32_t member) const { return (rawValue & member) == member; }
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr NodeFlags unionWith(NodeFlags o) const { return NodeFlags(rawValue | o.rawValue); }
    constexpr NodeFlags intersection(NodeFlags o) const { return NodeFlags(rawValue & o.rawValue); }
    constexpr NodeFlags symmetricDifference(NodeFlags o) const {
      return NodeFlags(rawValue ^ o.rawValue);
    }
    constexpr NodeFlags subtracting(NodeFlags o) const { return NodeFlags(rawValue & ~o.rawValue); }
    constexpr bool isSubset(NodeFlags o) const { return (rawValue & ~o.rawValue) == 0; }
    constexpr bool isDisjoint(NodeFlags o) const { return (rawValue & o.rawValue) == 0; }
    constexpr void insert(uint32_t member) { rawValue |= member; }
    constexpr void remove(uint32_t member) { rawValue &= ~member; }
    constexpr void update(NodeFlags o) { rawValue |= o.rawValue; }
    constexpr bool operator==(const NodeFlags &) const = default;
  };

  struct Node {
    int index = 0;
    std::optional<int> parent;
    Kind kind = Kind::file;
    NodeFlags flags;
    uint64_t size = 0;
    uint64_t logical = 0;
    int items = 0;
    int64_t modified = 0; // seconds since 1970
    int64_t accessed = 0;
    int childCount = 0;
    bool isDirectory() const { return kind == Kind::directory; }
  };

  struct Stats {
    int files = 0, directories = 0, unreadable = 0, errors = 0, skipped = 0;
    int hardlinkDuplicates = 0, cloneDuplicates = 0, dataless = 0, firmlinks = 0, mountPoints = 0;
    uint64_t compressedBytes = 0, purgeableBytes = 0, cloneBytes = 0;
  };

  // Iterable half-open range of child indices.
  struct IndexRange {
    int lower = 0, upper = 0;
    struct iterator {
      int value;
      int operator*() const { return value; }
      iterator &operator++() {
        ++value;
        return *this;
      }
      bool operator!=(const iterator &o) const { return value != o.value; }
    };
    iterator begin() const { return {lower}; }
    iterator end() const { return {upper}; }
    int size() const { return upper - lower; }
    bool empty() const { return upper <= lower; }
  };

  // Takes ownership of the context of a run that returned 0; destroys it with the tree.
  explicit ScanTree(bl_scan *scan);
  ~ScanTree();
  ScanTree(const ScanTree &) = delete;
  ScanTree &operator=(const ScanTree &) = delete;

  const std::string &rootPath() const { return rootPath_; }
  double duration() const { return duration_; }
  int count() const { return count_; }

  // The raw record, for hot loops.
  const bl_node &raw(int index) const { return nodes_[index]; }
  std::optional<int> parent(int index) const;
  std::string name(int index) const; // UTF-8, invalid sequences replaced by U+FFFD
  std::string_view nameBytes(int index) const;
  bool isDirectory(int index) const { return nodes_[index].kind == BL_KIND_DIRECTORY; }
  uint64_t size(int index) const { return liveSize(nodes_[index]); }
  IndexRange childRange(int index) const;
  std::string fileExtension(int index) const;
  std::string path(int index) const;
  Node node(int index) const;
  Node root() const { return node(0); }
  // The (device, inode) the walk read for the node; nothing for a tree that was not walked or an
  // entry the walk could not read.
  std::optional<FileIdentity> identity(int index) const;
  bool isRemoved(int index) const { return (liveFlags(nodes_[index]) & BL_FLAG_REMOVED) != 0; }
  // Size and flags as remove() may change them while other threads read: atomic loads.
  static uint64_t liveSize(const bl_node &n) { return __atomic_load_n(&n.size, __ATOMIC_RELAXED); }
  static uint32_t liveFlags(const bl_node &n) {
    return __atomic_load_n(&n.flags, __ATOMIC_RELAXED);
  }

  std::optional<int> find(std::string_view path) const;
  std::optional<int> child(int index, std::string_view name) const;
  std::vector<int> sortedChildren(int index) const;
  // Nodes whose name holds `query` (UTF-8; spaces and tabs around it ignored), largest first,
  // at most `limit`; empty files are left out. Letter case is ignored in the Unicode sense
  // ("über" finds "Über.pdf"), accents are not ("e" does not find "é"); bytes that are not
  // UTF-8 only match themselves.
  std::vector<int> search(std::string_view query, int limit,
                          const CancelTest &isCancelled = {}) const;
  std::vector<int> largestFiles(int index, int limit) const;
  // Pre-order; children of a visited directory are pushed only when the visitor answers true.
  void walk(int start, const std::function<bool(int)> &visitor) const;
  Stats stats() const;

  // Marks a deleted item's subtree removed and corrects the totals above it.
  void remove(int index);
  // An item moved into `folder` (its Trash): marked removed at its place as remove() does, its
  // bytes and files now count in `folder` and every folder above it, as a new walk would find
  // them there. A removed folder, the item itself or a folder inside it only removes the item.
  void move(int index, int folder);
  // Bytes and files written beneath `folder` since the walk (a Trash record) count there and in
  // every folder above it.
  void add(int folder, uint64_t size, uint64_t logical, int items);

private:
  bl_scan *scan_;
  std::string rootPath_;
  double duration_;
  int count_;
  bl_node *nodes_;
  const char *names_;
  const bl_identity *identities_;
  mutable std::mutex sortLock_;
  mutable std::unordered_map<int, std::vector<int>> sortedChildren_;

  // Drops the cached child orders of the node and of every folder above it.
  void forgetOrdersUp(int index);
};

} // namespace baylark
