#pragma once
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "Expected.h"

// The system's accounts, as far as it takes to tell who may act as a member of a group: the
// group database, the group shadow file that sg and newgrp read, and the users' primary groups.
namespace baylark {

class AccountBook {
public:
  struct Group {
    std::string name;
    std::vector<std::string> members; // the names it lists
    std::string password;             // "x": kept in the group shadow file
  };
  // A group's entry in the group shadow file.
  struct GroupShadow {
    std::string password;
    std::vector<std::string> administrators, members;
  };
  virtual ~AccountBook() = default;
  // Every entry of the group database that carries `id`.
  virtual std::vector<Group> groups(gid_t id) const = 0;
  // The shadow entry of the group named `name`; nothing where the system keeps none for it; the
  // errno where the shadow file cannot be read to show that.
  virtual Expected<std::optional<GroupShadow>, int> groupShadow(const std::string &name) const = 0;
  // The accounts whose primary group is `id`.
  virtual std::vector<uid_t> primaryMembers(gid_t id) const = 0;
  virtual std::optional<uid_t> uidOf(const std::string &name) const = 0;
};

// The group and user databases of every source the system names, as far as they list their
// entries (getgrent, getpwent, getpwnam_r), and the group shadow file at `groupShadowPath`.
class SystemAccounts : public AccountBook {
public:
  explicit SystemAccounts(std::string groupShadowPath = "/etc/gshadow")
      : groupShadowPath_(std::move(groupShadowPath)) {}
  std::vector<Group> groups(gid_t id) const override;
  Expected<std::optional<GroupShadow>, int> groupShadow(const std::string &name) const override;
  std::vector<uid_t> primaryMembers(gid_t id) const override;
  std::optional<uid_t> uidOf(const std::string &name) const override;

private:
  std::string groupShadowPath_;
};
const AccountBook &systemAccounts();

// Who may act as a member of `group` beside `user`, as far as the accounts show: only that user
// (a user's private group, which Debian-family systems give each user and a umask of 002 makes
// folders writable to: one entry carries the id, it is that user's primary or listed group, no
// other account has it as its primary group, neither it nor its shadow entry lists another name
// or holds a password others could join with), others too, or not known: all else shows it
// private, but the group shadow file, which only root and its own group may read, cannot be read
// to show that no one else may join.
enum class GroupPrivacy { privateToUser, shared, unknown };
GroupPrivacy groupPrivacyOf(gid_t group, uid_t user, const AccountBook &accounts);
// The group is shown private to `user` (groupPrivacyOf), the shadow file read.
bool isPrivateGroupOf(gid_t group, uid_t user, const AccountBook &accounts);

} // namespace baylark
