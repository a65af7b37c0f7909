/*
 * Captures, compares and restores file metadata on real files in a temporary folder.
 * captureMetadata gives a snapshot, Metadata::differences names the parts in which two snapshots
 * differ, and restoreMetadata applies one to another file. The restore test chains all three:
 * capture the source, restore onto the copy, capture the copy and compare. ACL checks depend on
 * setfacl and on the file system.
 */
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "CompressionMetadata.h"
#include "support/TempDir.h"

using namespace baylark::TransparentCompression;

namespace {

void setXattr(const std::string &path, const std::string &name, const std::string &value) {
  ASSERT_EQ(::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0), 0) << name;
}

// Returns false when setfacl is missing or the file system refuses ACLs, so callers can leave out
// those checks.
bool setAcl(const std::string &spec, const std::string &path) {
  return std::system(("setfacl -m " + spec + " " + path + " 2>/dev/null").c_str()) == 0;
}

} // namespace

TEST(CompressionMetadata, CaptureKeepsEmptyAttributesAndTheAcl) {
  bltest::TempDir dir;
  const std::string path = dir / "file";
  bltest::writeFile(path, "data");
  auto plain = captureMetadata(path);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->xattrs.empty());
  EXPECT_FALSE(plain->acl);
  EXPECT_FALSE(plain->added);

  setXattr(path, "user.empty", "");
  // The explicit length keeps the bytes after the NUL; built from the literal alone, the value
  // would end at "a".
  setXattr(path, "user.tag", std::string("a\0b", 3));
  auto tagged = captureMetadata(path);
  ASSERT_TRUE(tagged);
  const std::map<std::string, std::string> expected{{"user.empty", ""},
                                                    {"user.tag", std::string("a\0b", 3)}};
  EXPECT_EQ(tagged->xattrs, expected);
  if (!setAcl("u:12345:r", path))
    GTEST_SKIP() << "no setfacl or no ACL support here";
  const auto withAcl = captureMetadata(path);
  ASSERT_TRUE(withAcl && withAcl->acl);
  EXPECT_NE(withAcl->acl->find("user:12345:r--"), std::string::npos);
  // Linux exposes the ACL as an extended attribute too; listing it there would carry it twice.
  EXPECT_FALSE(withAcl->xattrs.count("system.posix_acl_access"));
  EXPECT_FALSE(captureMetadata(dir / "missing"));
}

TEST(CompressionMetadata, DifferencesNameEachPartInOrder) {
  Metadata a;
  a.mode = 0100644;
  Metadata b = a;
  EXPECT_TRUE(Metadata::differences(a, b).empty());
  b.mode = 0100600;
  // A changed group alone is enough to report the owner as different.
  b.gid = 5;
  b.flags = 0x80;
  b.mtime.nsec = 1;
  b.atime.sec = 1;
  b.btime.sec = 1;
  b.added = FileState::TS{1, 0};
  b.xattrs["user.x"] = "";
  b.acl = "user::rw-";
  const std::vector<std::string> names{"permissions",         "owner",       "flags",
                                       "modification date",   "access date", "creation date",
                                       "extended attributes", "ACL"};
  EXPECT_EQ(Metadata::differences(a, b), names) << "date added absent on one side is no difference";
  // With the field now set on both sides and unequal, 2 against 1, it adds a ninth name.
  a.added = FileState::TS{2, 0};
  EXPECT_EQ(Metadata::differences(a, b).size(), names.size() + 1);
}

TEST(CompressionMetadata, RestoreCarriesEverythingButTheBirthTime) {
  bltest::TempDir dir;
  const std::string source = dir / "source";
  const std::string copy = dir / "copy";
  bltest::writeFile(source, "data");
  bltest::writeFile(copy, "data");
  ::chmod(source.c_str(), 0640);
  // Giving a file to another user needs root privileges, so the test stops here without them.
  ASSERT_EQ(::lchown(source.c_str(), 1234, 4321), 0);
  setXattr(source, "user.kept", "value");
  setXattr(copy, "user.extra", "gone");
  setXattr(copy, "user.kept", "old");
  const bool acls = setAcl("u:12345:r", copy);
  bltest::setModified(source, 1'500'000'000);

  const auto wanted = captureMetadata(source);
  ASSERT_TRUE(wanted);
  EXPECT_EQ(restoreMetadata(*wanted, copy), std::nullopt);
  const auto found = captureMetadata(copy);
  ASSERT_TRUE(found);
  Metadata comparable = *wanted;
  // Linux has no call to set a birth time, so the copy keeps its own; taking it over here leaves
  // the other fields to be compared.
  comparable.btime = found->btime;
  EXPECT_TRUE(Metadata::differences(comparable, *found).empty());
  if (acls) {
    EXPECT_FALSE(found->acl) << "an ACL the source lacks is cleared";
  }

  EXPECT_EQ(restoreMetadata(*wanted, dir / "missing"), "copy metadata unreadable");
  Metadata badXattr = *wanted;
  // Linux accepts attribute names only in namespaces it knows, so setting this one fails.
  badXattr.xattrs["unknownspace.x"] = "v";
  const auto message = restoreMetadata(badXattr, copy);
  ASSERT_TRUE(message);
  // The system's error text follows the colon and may vary, so only the beginning is compared.
  EXPECT_EQ(message->rfind("could not set xattr unknownspace.x: ", 0), 0u) << *message;
}
