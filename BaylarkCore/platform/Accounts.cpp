#include "platform/Accounts.h"

#include <cerrno>
#include <grp.h>
#include <mutex>
#include <pwd.h>

#include "TextSplit.h"
#include "platform/AtomicFile.h"

namespace baylark {

namespace {

constexpr size_t groupShadowLimit = 4 << 20;

// getgrent and getpwent walk one list of the whole process.
std::mutex &walking() {
  static std::mutex lock;
  return lock;
}

// A reentrant lookup (getgrgid_r, getpwnam_r) with a buffer grown while it is too small; `use`
// reads the entry found while its buffer lives.
template <class Entry, class Lookup, class Use> void lookUp(Lookup &&lookup, Use &&use) {
  std::vector<char> buffer(1024);
  for (;;) {
    Entry entry{};
    Entry *found = nullptr;
    const int error = lookup(&entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1u << 24)) {
      buffer.resize(buffer.size() * 4);
      continue;
    }
    if (error == 0 && found)
      use(*found);
    return;
  }
}

AccountBook::Group groupOf(const struct group &entry) {
  AccountBook::Group group{entry.gr_name, {}, entry.gr_passwd ? entry.gr_passwd : ""};
  for (char **member = entry.gr_mem; member && *member; ++member)
    group.members.emplace_back(*member);
  return group;
}

std::vector<std::string> namesIn(const std::string &field) {
  return splitDroppingEmpty(field, ',');
}

// A password a member of no list could join the group with: not empty (no one may), not locked.
bool isUsablePassword(const std::string &password) {
  return !password.empty() && password != "x" && password.front() != '!' && password.front() != '*';
}

} // namespace

std::vector<AccountBook::Group> SystemAccounts::groups(gid_t id) const {
  std::vector<Group> found;
  {
    std::lock_guard hold(walking());
    ::setgrent();
    while (const struct group *entry = ::getgrent())
      if (entry->gr_gid == id)
        found.push_back(groupOf(*entry));
    ::endgrent();
  }
  // A source that lists nothing may still answer for one id.
  if (found.empty())
    lookUp<struct group>(
        [id](struct group *entry, char *buffer, size_t size, struct group **out) {
          return ::getgrgid_r(id, entry, buffer, size, out);
        },
        [&found](const struct group &entry) { found.push_back(groupOf(entry)); });
  return found;
}

Expected<std::optional<AccountBook::GroupShadow>, int>
SystemAccounts::groupShadow(const std::string &name) const {
  int error = 0;
  const auto text = readWholeFile(groupShadowPath_, &error, groupShadowLimit);
  if (!text) {
    // A system without the file keeps no group passwords nor administrators.
    if (error == ENOENT)
      return std::optional<GroupShadow>();
    return error;
  }
  std::optional<GroupShadow> found;
  for (const std::string &line : splitDroppingEmpty(*text, '\n')) {
    // "+" and "-" lines bring in entries of another source, unread here.
    if (line.front() == '+' || line.front() == '-')
      return EINVAL;
    const auto fields = splitKeepingEmpty(line, ':');
    if (fields.empty() || fields[0] != name)
      continue;
    // An entry cut short or written twice counts with all it says.
    if (!found)
      found = GroupShadow{};
    if (fields.size() > 1 && isUsablePassword(fields[1]))
      found->password = fields[1];
    for (size_t at = 2; at < fields.size() && at < 4; ++at)
      for (std::string &member : namesIn(fields[at]))
        (at == 2 ? found->administrators : found->members).push_back(std::move(member));
  }
  return found;
}

std::vector<uid_t> SystemAccounts::primaryMembers(gid_t id) const {
  std::lock_guard hold(walking());
  std::vector<uid_t> found;
  ::setpwent();
  while (const passwd *entry = ::getpwent())
    if (entry->pw_gid == id)
      found.push_back(entry->pw_uid);
  ::endpwent();
  return found;
}

std::optional<uid_t> SystemAccounts::uidOf(const std::string &name) const {
  std::optional<uid_t> found;
  lookUp<passwd>(
      [&name](passwd *entry, char *buffer, size_t size, passwd **out) {
        return ::getpwnam_r(name.c_str(), entry, buffer, size, out);
      },
      [&found](const passwd &entry) { found = entry.pw_uid; });
  return found;
}

const AccountBook &systemAccounts() {
  static const SystemAccounts accounts;
  return accounts;
}

GroupPrivacy groupPrivacyOf(gid_t group, uid_t user, const AccountBook &accounts) {
  // A second entry with the id is the same group under another name, with members of its own.
  const auto entries = accounts.groups(group);
  if (entries.size() != 1)
    return GroupPrivacy::shared;
  const AccountBook::Group &entry = entries.front();
  // A name without an account may be given to anyone later.
  const auto isTheUser = [&](const std::string &name) {
    const auto member = accounts.uidOf(name);
    return member && *member == user;
  };
  bool userIsMember = false;
  for (const uid_t member : accounts.primaryMembers(group)) {
    if (member != user)
      return GroupPrivacy::shared;
    userIsMember = true;
  }
  for (const std::string &name : entry.members) {
    if (!isTheUser(name))
      return GroupPrivacy::shared;
    userIsMember = true;
  }
  if (isUsablePassword(entry.password) || !userIsMember)
    return GroupPrivacy::shared;
  // sg and newgrp let in whom the shadow entry lists, and whoever knows its password.
  const auto shadow = accounts.groupShadow(entry.name);
  if (!shadow)
    return GroupPrivacy::unknown;
  if (const auto &listed = *shadow) {
    if (isUsablePassword(listed->password))
      return GroupPrivacy::shared;
    for (const auto *names : {&listed->administrators, &listed->members})
      for (const std::string &name : *names)
        if (!isTheUser(name))
          return GroupPrivacy::shared;
  }
  return GroupPrivacy::privateToUser;
}

bool isPrivateGroupOf(gid_t group, uid_t user, const AccountBook &accounts) {
  return groupPrivacyOf(group, user, accounts) == GroupPrivacy::privateToUser;
}

} // namespace baylark
