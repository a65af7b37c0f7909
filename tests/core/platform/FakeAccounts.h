/*
 * Answers account lookups from public containers that a test fills directly, in place of the
 * system's databases. Code that takes an AccountBook calls the overridden lookups, and each call
 * reads the containers as they are then.
 */
#pragma once
#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/Accounts.h"

namespace bltest {

// The system's accounts as a test sets them.
class FakeAccounts : public baylark::AccountBook {
public:
  // One id may stand under several names, so groups() gives every entry for it, in the order
  // added.
  std::multimap<gid_t, Group> entries;
  std::map<std::string, uid_t> users;
  std::multimap<gid_t, uid_t> primary;
  std::map<std::string, GroupShadow> shadows;
  int shadowError = 0; // the shadow file cannot be read

  std::vector<Group> groups(gid_t id) const override {
    std::vector<Group> found;
    for (auto [at, end] = entries.equal_range(id); at != end; ++at)
      found.push_back(at->second);
    return found;
  }
  baylark::Expected<std::optional<GroupShadow>, int>
  groupShadow(const std::string &name) const override {
    // A failed read is an error; a readable file without the name is a success that holds nothing.
    if (shadowError)
      return shadowError;
    const auto found = shadows.find(name);
    return found == shadows.end() ? std::nullopt : std::optional(found->second);
  }
  std::vector<uid_t> primaryMembers(gid_t id) const override {
    std::vector<uid_t> found;
    for (auto [at, end] = primary.equal_range(id); at != end; ++at)
      found.push_back(at->second);
    return found;
  }
  std::optional<uid_t> uidOf(const std::string &name) const override {
    const auto found = users.find(name);
    return found == users.end() ? std::nullopt : std::optional(found->second);
  }
};

} // namespace bltest
