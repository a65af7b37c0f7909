/*
 * Checks who counts as able to act as a member of a group, first against an in-memory account
 * book, then against the machine's own databases with a shadow file the test writes. Both tests
 * are tables: a row describes the accounts, and a loop builds a fresh book from it and compares
 * the verdict. The first asks about group 500 and alice, checking the yes/no answer together with
 * the three-way one so that the two cannot disagree. The second asks about group 0 and user 0,
 * then asks again as nobody.
 */
#include "platform/Accounts.h"

#include "core/platform/FakeAccounts.h"
#include "support/AsNobody.h"
#include "support/TempDir.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

namespace {

using baylark::AccountBook;
using bltest::FakeAccounts;

TEST(Accounts, APrivateGroupIsOneOnlyTheUserMayActAsAMemberOf) {
  constexpr uid_t alice = 1000, bob = 1001;
  struct GroupRow {
    const char *name;
    std::optional<std::vector<std::string>> listed; // nothing: no such group
    // Users who have 500 as their primary group. The group's own member list need not name them,
    // so both sources have to be looked at.
    std::vector<uid_t> primaryOf;
    bool isPrivate;
    // Runs last, on the filled book. The row that sets a group password changes entries.begin(),
    // so it needs `listed` to be set.
    std::function<void(FakeAccounts &)> more = {};
    // All else shows it private, but the shadow file cannot show that no one else may join.
    bool unknown = false;
  };
  const std::vector<GroupRow> rows{
      {"primaryOfTheUserAlone", std::vector<std::string>{}, {alice}, true},
      {"listsTheUserAlone", std::vector<std::string>{"alice"}, {}, true},
      {"primaryAndListedTheUser", std::vector<std::string>{"alice"}, {alice}, true},
      {"listsTheUsersOtherName", std::vector<std::string>{"alice-admin"}, {alice}, true},
      {"primaryOfAnotherAccountToo", std::vector<std::string>{}, {alice, bob}, false},
      {"listsAnotherMember", std::vector<std::string>{"bob"}, {alice}, false},
      {"listsANameWithoutAccount", std::vector<std::string>{"carol"}, {alice}, false},
      {"anotherUsersOwn", std::vector<std::string>{}, {bob}, false},
      {"noMemberAtAll", std::vector<std::string>{}, {}, false},
      {"noSuchGroup", std::nullopt, {alice}, false},
      // sg and newgrp let in whom the shadow entry lists.
      {"shadowListsTheUserAlone",
       std::vector<std::string>{},
       {alice},
       true,
       [](FakeAccounts &a) {
         // The fields are the password, the administrators and the members. "!" matches no
         // password, and both names belong to uid 1000, so nobody but alice gets in.
         a.shadows["staff"] = {"!", {"alice"}, {"alice-admin"}};
       }},
      {"shadowOnlyMember",
       std::vector<std::string>{},
       {alice},
       false,
       [](FakeAccounts &a) {
         a.shadows["staff"] = {"!", {}, {"bob"}};
       }},
      {"shadowOnlyAdministrator",
       std::vector<std::string>{},
       {alice},
       false,
       [](FakeAccounts &a) {
         a.shadows["staff"] = {"*", {"bob"}, {}};
       }},
      {"shadowPasswordOthersMayJoinWith",
       std::vector<std::string>{},
       {alice},
       false,
       [](FakeAccounts &a) {
         a.shadows["staff"] = {"$6$salt$hash", {}, {}};
       }},
      {"groupPasswordOthersMayJoinWith",
       std::vector<std::string>{},
       {alice},
       false,
       [](FakeAccounts &a) { a.entries.begin()->second.password = "$6$salt$hash"; }},
      {"shadowUnreadable",
       std::vector<std::string>{},
       {alice},
       false,
       [](FakeAccounts &a) { a.shadowError = EACCES; },
       true},
      // What the group database shows settles it, whether the shadow file is read or not.
      {"shadowUnreadableListsAnotherMember",
       std::vector<std::string>{"bob"},
       {alice},
       false,
       [](FakeAccounts &a) { a.shadowError = EACCES; }},
      // The same id under another name, which another account is a member of.
      {"secondEntryWithTheSameId",
       std::vector<std::string>{},
       {alice},
       false,
       [](FakeAccounts &a) {
         // Added beside "staff", not in its place: groups(500) now gives both, and bob comes in
         // through the second.
         a.entries.emplace(500, AccountBook::Group{"wheel", {"bob"}, "x"});
       }},
      {"secondEntryWithTheSameIdListingNobody",
       std::vector<std::string>{},
       {alice},
       false,
       [](FakeAccounts &a) {
         // A second name for the id is enough to lose privacy, even though alice is still the sole
         // member.
         a.entries.emplace(500, AccountBook::Group{"wheel", {}, "x"});
       }},
  };
  for (const GroupRow &row : rows) {
    SCOPED_TRACE(row.name);
    FakeAccounts accounts;
    // Two names share uid 1000, so membership has to be compared by uid, not by name. "carol" has
    // no uid here, and a listed name that cannot be resolved counts as someone else.
    accounts.users = {{"alice", alice}, {"alice-admin", alice}, {"bob", bob}};
    if (row.listed)
      accounts.entries.emplace(500, AccountBook::Group{"staff", *row.listed, "x"});
    for (const uid_t user : row.primaryOf)
      accounts.primary.emplace(500, user);
    if (row.more)
      row.more(accounts);
    EXPECT_EQ(baylark::isPrivateGroupOf(500, alice, accounts), row.isPrivate);
    // The yes/no answer turns unknown into no: "shadowUnreadable" expects false above and unknown
    // here, while the same EACCES with bob listed expects shared.
    EXPECT_EQ(baylark::groupPrivacyOf(500, alice, accounts),
              row.isPrivate ? baylark::GroupPrivacy::privateToUser
              : row.unknown ? baylark::GroupPrivacy::unknown
                            : baylark::GroupPrivacy::shared);
  }
}

// The system's own databases, with the group shadow file a test writes: root's group, private as
// Debian makes it, as long as that file shows no one else may join it.
TEST(Accounts, TheGroupShadowFileIsReadForWhatItLists) {
  ASSERT_EQ(::geteuid(), 0u) << "root's own group is the one every system has";
  struct ShadowRow {
    const char *name;
    std::optional<std::string> file; // nothing: no such file
    bool isPrivate;
  };
  // Fields are name, password, administrators, members. A "!" before the hash locks it, so that
  // row stays private while the bare hash does not. Every entry for root counts, not just the
  // first.
  const std::vector<ShadowRow> rows{
      {"noShadowFile", std::nullopt, true},
      {"listsNobody", "daemon:*::\nroot:*::\n", true},
      {"lockedPassword", "root:!$6$salt$hash::\n", true},
      {"noEntryForTheGroup", "daemon:*::\n", true},
      {"member", "root:*::daemon\n", false},
      {"administrator", "root:*:bin:\n", false},
      {"password", "root:$6$salt$hash::\n", false},
      {"secondEntryListsAMember", "root:*::\nroot:*::daemon\n", false},
      {"entriesOfAnotherSource", "+::::\nroot:*::\n", false},
  };
  bltest::TempDir dir;
  for (const ShadowRow &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir / row.name;
    // Without a file the path is missing, which still counts as private. That differs from a path
    // that exists but cannot be read as a file, such as the folder tried after the loop.
    if (row.file)
      bltest::writeFile(path, *row.file);
    EXPECT_EQ(baylark::isPrivateGroupOf(0, 0, baylark::SystemAccounts(path)), row.isPrivate);
  }
  // A file that cannot be read shows nothing.
  EXPECT_FALSE(baylark::isPrivateGroupOf(0, 0, baylark::SystemAccounts(dir.path())));
  const auto asNobody = bltest::asNobody([] {
    // The error is checked too, so that the refusal below is known to come from the unreadable
    // file.
    const auto shadow = baylark::SystemAccounts().groupShadow("root");
    return !shadow && shadow.error() == EACCES &&
           !baylark::isPrivateGroupOf(0, 0, baylark::SystemAccounts());
  });
  ASSERT_TRUE(asNobody.has_value()) << "the drop to nobody failed";
  EXPECT_TRUE(*asNobody) << "the system's group shadow file, unreadable to nobody";
}

} // namespace
