#pragma once
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/Accounts.h"

namespace bltest {

// A group of the system that this user is no private member of: the primary group of another
// account (daemon, bin or nobody, which every Linux system has).
inline gid_t groupWithAnotherMember() {
  for (const uid_t user : {1u, 2u, 65534u}) {
    const passwd *account = ::getpwuid(user);
    if (account && account->pw_uid != ::geteuid() &&
        !baylark::isPrivateGroupOf(account->pw_gid, ::geteuid(), baylark::systemAccounts()))
      return account->pw_gid;
  }
  ADD_FAILURE() << "no account of the system but this one to share a group with";
  return 0;
}

} // namespace bltest
