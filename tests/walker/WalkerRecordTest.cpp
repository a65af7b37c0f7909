// The parser that turns attribute records into entries, fed with records no live Linux read
// produces (clones, dataless, firmlinks, errors, truncation).
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "walker_internal.h"

namespace {

// Describes one attribute record field by field and serialises it for the parser. An empty
// optional leaves out both the field and its bit in the returned mask, while a stored 0 is still
// written and marked as present.
struct FakeRecord {
  std::optional<uint32_t> error;
  std::optional<std::string> name = std::string("entry");
  std::optional<uint64_t> device = 1;
  std::optional<uint32_t> type = BL_OBJ_REG;
  std::optional<int64_t> mtime = 1000;
  std::optional<int64_t> atime = 2000;
  std::optional<uint32_t> flags = 0;
  std::optional<uint64_t> fileId = 42;
  std::optional<uint32_t> mount = 0;
  std::optional<uint32_t> linkCount = 1;
  std::optional<uint64_t> size = 100;
  std::optional<uint64_t> allocated = 4096;
  std::optional<uint64_t> cloneId;
  std::optional<uint64_t> extFlags = 0;
  int trimBytes = 0;         // cut the stated length short by this many bytes
  bool nameRunsPast = false; // name reference pointing beyond the record

  // The layout is an 8-byte header, the present fields in the fixed order below, then the name's
  // bytes. Fields carry no tags, so the parser can place them only by the mask and this order. The
  // default record puts the name reference at byte 8 and the name at byte 104, and is 110 bytes
  // long.
  std::vector<unsigned char> bytes() const {
    // Reserves the stated length and the returned mask, which are known only once everything else
    // has been appended.
    std::vector<unsigned char> out(8, 0);
    uint32_t returned = 0;
    auto put = [&](const void *p, size_t n) {
      const auto *b = static_cast<const unsigned char *>(p);
      out.insert(out.end(), b, b + n);
    };
    size_t nameRef = 0;
    if (error) {
      returned |= BL_ATTR_ERROR;
      put(&*error, 4);
    }
    if (name) {
      returned |= BL_ATTR_NAME;
      // Kept as an index rather than a pointer, since later appends may reallocate the vector. The
      // zero offset written here is patched once the name's position is known.
      nameRef = out.size();
      const int32_t zero = 0;
      // The stated length includes the terminating NUL, so "entry" gives 6.
      const uint32_t len = static_cast<uint32_t>(name->size() + 1);
      put(&zero, 4);
      put(&len, 4);
    }
    auto opt = [&](uint32_t bit, const auto &value) {
      if (value) {
        returned |= bit;
        put(&*value, sizeof(*value));
      }
    };
    opt(BL_ATTR_DEVICE, device);
    opt(BL_ATTR_TYPE, type);
    if (mtime) {
      returned |= BL_ATTR_MTIME;
      const int64_t pair[2] = {*mtime, 0};
      put(pair, 16);
    }
    if (atime) {
      returned |= BL_ATTR_ATIME;
      const int64_t pair[2] = {*atime, 0};
      put(pair, 16);
    }
    opt(BL_ATTR_FLAGS, flags);
    opt(BL_ATTR_FILEID, fileId);
    opt(BL_ATTR_MOUNT, mount);
    opt(BL_ATTR_LINKCOUNT, linkCount);
    opt(BL_ATTR_SIZE, size);
    opt(BL_ATTR_ALLOC, allocated);
    opt(BL_ATTR_CLONEID, cloneId);
    opt(BL_ATTR_EXTFLAGS, extFlags);
    if (name) {
      // The offset counts from the reference itself, not from the start of the record: 104 - 8 =
      // 96 by default. Adding 64 points beyond the 110 bytes.
      const int32_t offset = static_cast<int32_t>(out.size() - nameRef) + (nameRunsPast ? 64 : 0);
      std::memcpy(out.data() + nameRef, &offset, 4);
      put(name->c_str(), name->size() + 1);
    }
    // Only the stated length shrinks. The buffer keeps all its bytes, so the cut is visible to the
    // parser through the header alone.
    const uint32_t length = static_cast<uint32_t>(out.size()) - static_cast<uint32_t>(trimBytes);
    std::memcpy(out.data(), &length, 4);
    std::memcpy(out.data() + 4, &returned, 4);
    return out;
  }
};

class WalkerRecord : public ::testing::Test {
protected:
  // The scan is never run, so its root need not exist. A new one for each test starts the counters
  // and the sets of seen ids afresh.
  void SetUp() override { scan = bl_scan_create("/nonexistent", 1); }
  void TearDown() override { bl_scan_destroy(scan); }
  bl_entry parse(const FakeRecord &record) {
    const auto bytes = record.bytes();
    bl_entry entry;
    // The return value must equal the record's stated length, checked here for every record a test
    // parses.
    EXPECT_EQ(bl_parse_record(scan, bytes.data(), &entry),
              *reinterpret_cast<const uint32_t *>(bytes.data()));
    // Copied while the record's buffer is still alive, so tests can compare the name after this
    // method returns.
    name = std::string(entry.name, entry.name_len);
    return entry;
  }
  bl_scan *scan = nullptr;
  std::string name;
};

TEST_F(WalkerRecord, KindsAndFlagsFollowTheRecord) {
  struct Case {
    const char *what;
    FakeRecord record;
    uint8_t kind;
    uint32_t flags;
    uint64_t size;
  };
  auto with = [](auto change) {
    FakeRecord r;
    change(r);
    return r;
  };
  // The expected size is the allocated 4096, not the logical 100.
  const std::vector<Case> cases = {
      {"regular file", FakeRecord{}, BL_KIND_FILE, 0, 4096},
      {"directory sizes wait for the roll-up", with([](FakeRecord &r) { r.type = BL_OBJ_DIR; }),
       BL_KIND_DIRECTORY, 0, 0},
      {"symlink", with([](FakeRecord &r) { r.type = BL_OBJ_LNK; }), BL_KIND_SYMLINK, 0, 4096},
      {"fifo", with([](FakeRecord &r) { r.type = BL_OBJ_FIFO; }), BL_KIND_OTHER, 0, 4096},
      {"socket", with([](FakeRecord &r) { r.type = BL_OBJ_SOCK; }), BL_KIND_OTHER, 0, 4096},
      {"unknown type", with([](FakeRecord &r) { r.type = 77; }), BL_KIND_OTHER, 0, 4096},
      {"mount point", with([](FakeRecord &r) {
         r.type = BL_OBJ_DIR;
         r.mount = BL_MOUNT_POINT;
       }),
       BL_KIND_DIRECTORY, BL_FLAG_MOUNT_POINT, 0},
      {"firmlink", with([](FakeRecord &r) {
         r.type = BL_OBJ_DIR;
         r.flags = BL_FILE_FIRMLINK;
       }),
       BL_KIND_DIRECTORY, BL_FLAG_FIRMLINK, 0},
      {"firmlink bit on a file means nothing",
       with([](FakeRecord &r) { r.flags = BL_FILE_FIRMLINK; }), BL_KIND_FILE, 0, 4096},
      {"dataless", with([](FakeRecord &r) {
         r.flags = BL_FILE_DATALESS;
         r.allocated = 0;
       }),
       BL_KIND_FILE, BL_FLAG_DATALESS, 0},
      {"compressed", with([](FakeRecord &r) { r.flags = BL_FILE_COMPRESSED; }), BL_KIND_FILE,
       BL_FLAG_COMPRESSED, 4096},
      {"sparse, purgeable, shares blocks", with([](FakeRecord &r) {
         r.extFlags = BL_EXT_SPARSE | BL_EXT_PURGEABLE | BL_EXT_SHARES_BLOCKS;
       }),
       BL_KIND_FILE, BL_FLAG_SPARSE | BL_FLAG_PURGEABLE | BL_FLAG_SHARES_BLOCKS, 4096},
      {"error code", with([](FakeRecord &r) { r.error = 13; }), BL_KIND_OTHER, BL_FLAG_ERROR, 0},
      {"truncated record", with([](FakeRecord &r) {
         // With no name, the extended flags come last, so stating 92 of the 96 bytes cuts that
         // 8-byte field in half. With a name, the cut would fall in the name's bytes instead.
         r.name.reset();
         r.trimBytes = 4;
       }),
       BL_KIND_OTHER, BL_FLAG_ERROR, 0},
      {"missing sizes read as zero", with([](FakeRecord &r) {
         r.size.reset();
         r.allocated.reset();
       }),
       BL_KIND_FILE, 0, 0},
  };
  // All cases share one scan and file id 42. Their link count of 1 and missing clone id keep later
  // ones from being marked as duplicates.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const bl_entry e = parse(c.record);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.flags, c.flags);
    EXPECT_EQ(e.size, c.size);
  }
}

// All three records state 4096 allocated bytes, but only the regular file adds to the byte total.
TEST_F(WalkerRecord, CountersSplitFilesDirectoriesAndErrors) {
  FakeRecord directory;
  directory.type = BL_OBJ_DIR;
  FakeRecord broken;
  broken.error = 5;
  parse(FakeRecord{});
  parse(directory);
  parse(broken);
  const bl_progress p = bl_scan_progress(scan);
  EXPECT_EQ(p.files, 1u);
  EXPECT_EQ(p.directories, 1u);
  EXPECT_EQ(p.errors, 1u);
  EXPECT_EQ(p.bytes, 4096u);
}

TEST_F(WalkerRecord, ErrorEntryKeepsTheTimesItRead) {
  FakeRecord r;
  r.error = 2;
  const bl_entry e = parse(r);
  EXPECT_EQ(e.mtime, 1000);
  EXPECT_EQ(e.size, 0u);
  EXPECT_EQ(e.logical, 0u);
}

// Unlike a truncated record, a bad name reference costs only the name: the kind is kept and no
// error is counted.
TEST_F(WalkerRecord, NameRunningPastTheRecordIsEmptyNotAnError) {
  FakeRecord r;
  r.nameRunsPast = true;
  const bl_entry e = parse(r);
  EXPECT_EQ(e.name_len, 0u);
  EXPECT_EQ(e.kind, BL_KIND_FILE);
  EXPECT_EQ(e.flags, 0u);
  EXPECT_EQ(bl_scan_progress(scan).errors, 0u);
}

TEST_F(WalkerRecord, NameIsReadThroughItsReference) {
  FakeRecord r;
  r.name = std::string("caf\xC3\xA9 \n x");
  parse(r);
  EXPECT_EQ(name, "caf\xC3\xA9 \n x");
}

// The key is device and inode together. The total of 8192 is 4096 for the first link, 0 for the
// second and 4096 for the file on device 4.
TEST_F(WalkerRecord, SecondHardLinkIsCountedOnce) {
  FakeRecord link;
  link.linkCount = 2;
  link.fileId = 7;
  link.device = 3;
  const bl_entry first = parse(link);
  const bl_entry second = parse(link);
  EXPECT_EQ(first.flags & BL_FLAG_HARDLINK_DUPLICATE, 0u);
  EXPECT_EQ(first.size, 4096u);
  EXPECT_EQ(second.flags & BL_FLAG_HARDLINK_DUPLICATE, BL_FLAG_HARDLINK_DUPLICATE);
  EXPECT_EQ(second.size, 0u);
  EXPECT_EQ(second.logical, 0u);
  // The same inode number on another device is another file.
  link.device = 4;
  EXPECT_EQ(parse(link).flags & BL_FLAG_HARDLINK_DUPLICATE, 0u);
  EXPECT_EQ(bl_scan_progress(scan).bytes, 8192u);
}

TEST_F(WalkerRecord, SingleLinkFilesWithOneInodeAreNotDeduplicated) {
  FakeRecord r; // link count 1: never a hard-link candidate
  parse(r);
  EXPECT_EQ(parse(r).flags, 0u);
}

// A repeated full clone keeps its logical 100, whereas a repeated hard link reports 0 for both
// sizes.
TEST_F(WalkerRecord, FullCloneKeepsLogicalButNotSize) {
  FakeRecord clone;
  clone.cloneId = 99;
  clone.extFlags = BL_EXT_SHARES_ALL_BLOCKS | BL_EXT_SHARES_BLOCKS;
  const bl_entry first = parse(clone);
  const bl_entry second = parse(clone);
  EXPECT_EQ(first.size, 4096u);
  EXPECT_EQ(second.flags & BL_FLAG_CLONE_DUPLICATE, BL_FLAG_CLONE_DUPLICATE);
  EXPECT_EQ(second.size, 0u);
  EXPECT_EQ(second.logical, 100u);
  // A partial clone or a zero clone id is never a duplicate.
  FakeRecord partial = clone;
  // Clone id 99 has already been seen, so only the missing all-blocks bit keeps this from being a
  // duplicate.
  partial.extFlags = BL_EXT_SHARES_BLOCKS;
  EXPECT_EQ(parse(partial).flags & BL_FLAG_CLONE_DUPLICATE, 0u);
  FakeRecord zero = clone;
  zero.cloneId = 0;
  // Parsed twice, because a first sighting would be unflagged even if id zero were tracked.
  parse(zero);
  EXPECT_EQ(parse(zero).flags & BL_FLAG_CLONE_DUPLICATE, 0u);
}

// The expected values are those of MurmurHash3's 64-bit finalizer, whose shifts and
// multiplications leave zero unchanged.
TEST(WalkerIdSet, Fmix64MatchesTheFinalizer) {
  EXPECT_EQ(bl_fmix64(0), 0u);
  EXPECT_EQ(bl_fmix64(1), 0xB456BCFC34C2CB2CULL);
}

// An insert returns 1 for a new id and 0 for a known one. The second pass starts after all 5000
// are in, so an id lost while the set grew would show up as new.
TEST(WalkerIdSet, GrowsAndKeepsEveryId) {
  bl_scan *scan = bl_scan_create("/", 1);
  for (uint64_t id = 0; id < 5000; id++)
    ASSERT_EQ(bl_scan_insert_hardlink(scan, id * 1024), 1);
  for (uint64_t id = 0; id < 5000; id++)
    ASSERT_EQ(bl_scan_insert_hardlink(scan, id * 1024), 0);
  // 0 is stored as 1, so the two are one key.
  EXPECT_EQ(bl_scan_insert_hardlink(scan, 1), 0);
  bl_scan_destroy(scan);
}

} // namespace
