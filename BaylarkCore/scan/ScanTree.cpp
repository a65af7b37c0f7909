/*
 * Answers queries over the arrays of a finished scan, which it reads in place and releases with
 * the scan context. A node is an index: parent links lead upwards for paths, and a start and count
 * give its children for lookups and walks downwards. Searches compare raw name bytes and
 * lower-case a whole name only when the cheaper tests cannot decide. Removing, moving or adding
 * changes the totals through the walker and then drops the cached child orders from that node up
 * to the root, so sizes that may change meanwhile are mostly read with atomic loads.
 */
#include "ScanTree.h"

#include <algorithm>
#include <array>

#include "Text.h"
#include "Utf8.h"

namespace baylark {

namespace {

constexpr uint32_t noParent = BL_NO_PARENT;

// Byte-wise substring test ignoring ASCII case; `needle` is already lower-cased. Without a
// match, `ascii` tells whether every byte of the haystack is ASCII (found in the same pass).
bool containsIgnoringAsciiCase(std::string_view haystack, std::string_view needle, bool &ascii) {
  // Collects the bits of the bytes passed; the top bit ends up set if one of them was not ASCII.
  unsigned char seen = 0;
  size_t i = 0;
  // Without this test the unsigned subtraction would wrap for a needle longer than the haystack.
  // The needle must not be empty, as its first byte is read; search() turns blank queries away
  // before.
  if (needle.size() <= haystack.size()) {
    const size_t last = haystack.size() - needle.size();
    const unsigned char first = static_cast<unsigned char>(needle[0]);
    for (; i <= last; i++) {
      const unsigned char c = static_cast<unsigned char>(haystack[i]);
      seen |= c;
      if (static_cast<unsigned char>(text::asciiLowercased(static_cast<char>(c))) != first)
        continue;
      size_t j = 1;
      while (j < needle.size() && static_cast<unsigned char>(text::asciiLowercased(
                                      haystack[i + j])) == static_cast<unsigned char>(needle[j]))
        j++;
      // Leaves `ascii` unset, so the caller may read it only after a false answer.
      if (j == needle.size())
        return true;
    }
  }
  // The loop above stops at the last possible start, so the tail is still unread: with 10 bytes
  // and a needle of 3 it ends after index 7, and bytes 8 and 9 are looked at here. A haystack
  // shorter than the needle is read whole.
  for (; i < haystack.size(); i++)
    seen |= static_cast<unsigned char>(haystack[i]);
  ascii = (seen & 0x80) == 0;
  return false;
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The UTF-8 lead bytes of the code points above ASCII that lower-case into it (the Kelvin sign,
// the dotted capital I): only a name holding one of them can match a plain ASCII query that the
// byte-wise road missed.
const std::array<bool, 256> &leadsFoldingToAscii() {
  // Built once, on the first call that needs it, because it goes through the whole code point
  // range.
  static const std::array<bool, 256> leads = [] {
    std::array<bool, 256> found{};
    std::string bytes;
    for (char32_t point = 0x80; point <= 0x10FFFF; ++point) {
      // Surrogates have no UTF-8 form, and a point that lower-cases above ASCII cannot produce a
      // byte of an ASCII needle.
      if ((point >= 0xD800 && point <= 0xDFFF) || text::lowercasedCodePoint(point) >= 0x80)
        continue;
      bytes.clear();
      appendUtf8(bytes, point);
      // Marks a lead byte, not a letter: the Kelvin sign is E2 84 AA, so another name with an E2
      // byte also takes the slow road, which costs time but does not change the answer.
      found[static_cast<unsigned char>(bytes[0])] = true;
    }
    return found;
  }();
  return leads;
}

// Substring test ignoring letter case in the Unicode sense; `needle` is already lower-cased
// by text::lowercased. Names of plain ASCII (most of them) take the byte-wise road; `buffer`
// holds the lower-cased name otherwise, reused from name to name.
bool containsIgnoringCase(std::string_view haystack, std::string_view needle, bool asciiNeedle,
                          std::string &buffer) {
  if (asciiNeedle) {
    bool ascii = false;
    if (containsIgnoringAsciiCase(haystack, needle, ascii))
      return true;
    if (ascii) // an ASCII name lower-cases to ASCII: the byte-wise answer stands
      return false;
    const std::array<bool, 256> &leads = leadsFoldingToAscii();
    if (std::none_of(haystack.begin(), haystack.end(),
                     [&](char c) { return leads[static_cast<unsigned char>(c)]; }))
      return false; // its other letters lower-case to letters that are not ASCII
  } else if (isAscii(haystack)) {
    // An ASCII name stays ASCII when lower-cased, so it cannot hold a needle with other bytes.
    return false;
  }
  buffer.clear();
  text::appendLowercased(buffer, haystack);
  return buffer.find(needle) != std::string::npos;
}

} // namespace

std::optional<ScanTree::Kind> ScanTree::kindFromRawValue(uint8_t raw) {
  if (raw > 3)
    return std::nullopt;
  return static_cast<Kind>(raw);
}

// The root path is copied, while nodes, names and identities are borrowed from the context and
// last only until the destructor. The identities may be null, which identity() tests.
ScanTree::ScanTree(bl_scan *scan)
    : scan_(scan), rootPath_(bl_scan_root(scan)), duration_(bl_scan_duration(scan)),
      count_(static_cast<int>(bl_scan_count(scan))), nodes_(bl_scan_nodes(scan)),
      names_(bl_scan_names(scan)), identities_(bl_scan_identities(scan)) {}

ScanTree::~ScanTree() { bl_scan_destroy(scan_); }

std::optional<int> ScanTree::parent(int index) const {
  const uint32_t p = nodes_[index].parent;
  // Tested before the cast, so the marker for "no parent" never comes out as an index.
  if (p == noParent)
    return std::nullopt;
  return static_cast<int>(p);
}

// A view into the shared name block, bounded by its length and valid only while the tree lives.
// The bytes are as the walk stored them and may not be valid UTF-8.
std::string_view ScanTree::nameBytes(int index) const {
  const bl_node &n = nodes_[index];
  return {names_ + n.name_off, n.name_len};
}

std::optional<FileIdentity> ScanTree::identity(int index) const {
  if (!identities_ || index < 0 || index >= count_)
    return std::nullopt;
  const bl_identity &id = identities_[index];
  // Both numbers zero stand for an entry without an identity; a single zero is still accepted.
  if (id.device == 0 && id.inode == 0)
    return std::nullopt;
  FileIdentity identity{id.device, id.inode};
  if (id.born != 0) {
    identity.born = id.born;
    identity.bornIsChange = (nodes_[index].flags & BL_FLAG_BORN_IS_CHANGE) != 0;
  }
  return identity;
}

std::string ScanTree::name(int index) const { return repairUtf8(nameBytes(index)); }

// Children lie next to each other in the node array, so a start of 10 and a count of 3 give 10, 11
// and 12, with 13 as the excluded end.
ScanTree::IndexRange ScanTree::childRange(int index) const {
  const bl_node &n = nodes_[index];
  return {static_cast<int>(n.child_start), static_cast<int>(n.child_start + n.child_count)};
}

std::string ScanTree::fileExtension(int index) const {
  const std::string_view name = nameBytes(index);
  const size_t n = name.size();
  // An extension has at most 15 bytes, so the last 16, dot included, are enough. In a name of 40
  // bytes the search runs from 39 down to 24.
  const size_t from = n > 16 ? n - 16 : 0;
  size_t dot = std::string_view::npos;
  for (size_t i = n; i-- > from;) {
    if (name[i] == '.') {
      dot = i;
      break;
    }
  }
  // A dot at the very start, as in ".profile", marks a hidden name and not an extension.
  if (dot == std::string_view::npos || dot == 0)
    return {};
  const size_t length = n - dot - 1;
  // A name ending in a dot has length 0 here and no extension.
  if (length < 1 || length > 15)
    return {};
  std::string extension(name.substr(dot + 1));
  for (char &c : extension)
    c = text::asciiLowercased(c);
  return repairUtf8(extension);
}

std::string ScanTree::path(int index) const {
  if (index == 0)
    return rootPath_;
  std::vector<std::string_view> components;
  // Climbs from the node to the root, so the names come out deepest first and are joined in
  // reverse below. They stay raw bytes, as a repaired name would no longer match the one on disk.
  for (uint32_t i = static_cast<uint32_t>(index); i != 0 && i != noParent; i = nodes_[i].parent)
    components.push_back(nameBytes(static_cast<int>(i)));
  std::string result = rootPath_;
  // A root of "/" becomes empty here, so its child reads "/usr" and not "//usr".
  if (!result.empty() && result.back() == '/')
    result.pop_back();
  for (auto it = components.rbegin(); it != components.rend(); ++it) {
    result.push_back('/');
    result.append(*it);
  }
  return result;
}

ScanTree::Node ScanTree::node(int index) const {
  const bl_node &n = nodes_[index];
  Node value;
  value.index = index;
  value.parent = parent(index);
  // Kinds above 2 all become `other`, so the cast never makes a value outside the enum.
  value.kind = n.kind > 2 ? Kind::other : static_cast<Kind>(n.kind);
  value.flags = NodeFlags(liveFlags(n));
  value.size = liveSize(n);
  value.logical = __atomic_load_n(&n.logical, __ATOMIC_RELAXED);
  value.items = static_cast<int>(__atomic_load_n(&n.items, __ATOMIC_RELAXED));
  value.modified = n.mtime;
  value.accessed = n.atime;
  value.childCount = static_cast<int>(n.child_count);
  return value;
}

// Compares exact bytes, one child after another, so the cost grows with the folder; letter case
// counts.
std::optional<int> ScanTree::child(int index, std::string_view name) const {
  for (int c : childRange(index))
    if (nameBytes(c) == name)
      return c;
  return std::nullopt;
}

std::optional<int> ScanTree::find(std::string_view path) const {
  std::string_view root = rootPath_;
  if (!root.empty() && root.back() == '/')
    root.remove_suffix(1);
  if (path == root || path == rootPath_)
    return 0;
  // The byte after the root must be a slash, or a root "/home/a" would also accept "/home/ab".
  // With the root "/" the prefix is empty and the first byte is tested.
  if (path.size() <= root.size() || path.substr(0, root.size()) != root || path[root.size()] != '/')
    return std::nullopt;
  std::string_view rest = path.substr(root.size() + 1);
  int current = 0;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    // Doubled and trailing slashes give empty components, which are passed over.
    if (component.empty())
      continue;
    const auto next = child(current, component);
    if (!next)
      return std::nullopt;
    current = *next;
  }
  return current;
}

std::vector<int> ScanTree::sortedChildren(int index) const {
  {
    // Held only for the lookup and again for storing, not while sorting. Two threads asking for
    // the same folder may both sort it, and each gets its own copy.
    std::lock_guard lock(sortLock_);
    if (const auto it = sortedChildren_.find(index); it != sortedChildren_.end())
      return it->second;
  }
  std::vector<int> order;
  const IndexRange range = childRange(index);
  order.reserve(static_cast<size_t>(range.size()));
  for (int c : range)
    order.push_back(c);
  // Stable, so children of equal size keep their tree order.
  std::stable_sort(order.begin(), order.end(),
                   [this](int a, int b) { return nodes_[a].size > nodes_[b].size; });
  std::lock_guard lock(sortLock_);
  sortedChildren_[index] = order;
  return order;
}

std::vector<int> ScanTree::search(std::string_view query, int limit,
                                  const CancelTest &isCancelled) const {
  const size_t first = query.find_first_not_of(" \t");
  if (first == std::string_view::npos || limit <= 0)
    return {};
  query = query.substr(first, query.find_last_not_of(" \t") - first + 1);
  const std::string needle = text::lowercased(std::string(query));
  // Tested after lower-casing, since a query with the Kelvin sign can turn into a plain "k".
  const bool asciiNeedle = isAscii(needle);
  std::string buffer;

  std::vector<std::pair<uint64_t, int>> matches;
  for (int i = 1; i < count_; i++) {
    // Asks once per 16384 nodes to keep the test cheap. A cancelled search still orders and
    // returns the matches found so far.
    if (i % 16384 == 0 && isCancelled && isCancelled())
      break;
    const bl_node &n = nodes_[i];
    if (liveFlags(n) & BL_FLAG_REMOVED)
      continue;
    // Read once and kept with the match, so a removal in another thread cannot change the sort
    // keys during the sort.
    const uint64_t size = liveSize(n);
    // Empty folders stay findable; only other kinds of size 0 are left out.
    if (n.kind != BL_KIND_DIRECTORY && size == 0)
      continue;
    if (containsIgnoringCase(nameBytes(i), needle, asciiNeedle, buffer))
      matches.emplace_back(size, i);
  }
  // Largest first, tree order among equal sizes; only the first `limit` are ordered, as a
  // short query can match most of the tree.
  const size_t kept = std::min(matches.size(), static_cast<size_t>(limit));
  std::partial_sort(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(kept),
                    matches.end(), [](const auto &a, const auto &b) {
                      return a.first != b.first ? a.first > b.first : a.second < b.second;
                    });
  matches.resize(kept);
  std::vector<int> result;
  result.reserve(matches.size());
  for (const auto &m : matches)
    result.push_back(m.second);
  return result;
}

std::vector<int> ScanTree::largestFiles(int index, int limit) const {
  if (limit <= 0)
    return {};
  std::vector<int> list; // largest first
  std::vector<int> stack{index};
  while (!stack.empty()) {
    const int i = stack.back();
    stack.pop_back();
    const bl_node &n = nodes_[i];
    if (n.kind == BL_KIND_DIRECTORY) {
      for (int c : childRange(i))
        stack.push_back(c);
      continue;
    }
    if (n.size == 0)
      continue;
    // A full list whose smallest entry is at least as large has no place for this file.
    if (list.size() == static_cast<size_t>(limit) && nodes_[list.back()].size >= n.size)
      continue;
    // Finds the first smaller entry, which keeps the list ordered. With a limit of 2 and sizes 9
    // and 5, a 7 goes before the 5, and the 5 then drops off the end.
    const auto at = std::find_if(list.begin(), list.end(),
                                 [&](int other) { return nodes_[other].size < n.size; });
    list.insert(at, i);
    if (list.size() > static_cast<size_t>(limit))
      list.pop_back();
  }
  return list;
}

// The explicit stack keeps deep trees off the call stack. Children are pushed in tree order and
// taken from the end, so the last child is visited first.
void ScanTree::walk(int start, const std::function<bool(int)> &visitor) const {
  std::vector<int> stack{start};
  while (!stack.empty()) {
    const int i = stack.back();
    stack.pop_back();
    if (visitor(i) && nodes_[i].kind == BL_KIND_DIRECTORY)
      for (int c : childRange(i))
        stack.push_back(c);
  }
}

ScanTree::Stats ScanTree::stats() const {
  Stats s;
  for (int i = 0; i < count_; i++) {
    const bl_node &n = nodes_[i];
    const bool directory = n.kind == BL_KIND_DIRECTORY;
    (directory ? s.directories : s.files)++;
    s.unreadable += (n.flags & BL_FLAG_UNREADABLE) != 0;
    s.errors += (n.flags & BL_FLAG_ERROR) != 0;
    s.skipped += (n.flags & BL_FLAG_EXCLUDED) != 0;
    s.hardlinkDuplicates += (n.flags & BL_FLAG_HARDLINK_DUPLICATE) != 0;
    s.cloneDuplicates += (n.flags & BL_FLAG_CLONE_DUPLICATE) != 0;
    s.dataless += (n.flags & BL_FLAG_DATALESS) != 0;
    s.firmlinks += (n.flags & BL_FLAG_FIRMLINK) != 0;
    s.mountPoints += (n.flags & BL_FLAG_MOUNT_POINT) != 0;
    // The flag counts above include folders, but the byte sums must not: a folder's size already
    // holds what lies beneath it. A file with several flags counts in each sum.
    if (directory)
      continue;
    if (n.flags & BL_FLAG_COMPRESSED)
      s.compressedBytes += n.size;
    if (n.flags & BL_FLAG_PURGEABLE)
      s.purgeableBytes += n.size;
    if (n.flags & BL_FLAG_SHARES_BLOCKS)
      s.cloneBytes += n.size;
  }
  return s;
}

void ScanTree::remove(int index) {
  // The root cannot be removed.
  if (index < 1 || index >= count_)
    return;
  bl_scan_remove(scan_, static_cast<uint32_t>(index));
  // Comes after the change: dropped earlier, an order could be cached again from the old sizes in
  // between.
  forgetOrdersUp(index);
}

void ScanTree::move(int index, int folder) {
  // An item already removed is refused, or its bytes would be added to the folder a second time.
  if (index < 1 || index >= count_ || isRemoved(index))
    return;
  // A copy, not a reference, so that add() gets the figures from before the removal.
  const bl_node moved = nodes_[index];
  bl_scan_remove(scan_, static_cast<uint32_t>(index));
  forgetOrdersUp(index);
  // Must follow the removal, which is what marks a folder inside the item, or the item itself, as
  // removed.
  if (folder < 0 || folder >= count_ || !isDirectory(folder) || isRemoved(folder))
    return; // the folder inside the item went with it
  add(folder, moved.size, moved.logical, static_cast<int>(moved.items));
}

void ScanTree::add(int folder, uint64_t size, uint64_t logical, int items) {
  // A negative count would turn into a huge one in the unsigned cast below.
  if (folder < 0 || folder >= count_ || items < 0)
    return;
  bl_scan_add(scan_, static_cast<uint32_t>(folder), size, logical, static_cast<uint32_t>(items));
  forgetOrdersUp(folder);
}

// A changed size can shift a node's place among its siblings, and the same holds for each folder
// above, so the orders are erased all the way up, the root's included.
void ScanTree::forgetOrdersUp(int index) {
  std::lock_guard lock(sortLock_);
  for (uint32_t i = static_cast<uint32_t>(index); i != noParent; i = nodes_[i].parent) {
    sortedChildren_.erase(static_cast<int>(i));
    if (i == 0)
      break;
  }
}

} // namespace baylark
