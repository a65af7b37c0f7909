#pragma once
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace bltest {

// `source` mounted on `target` (a bind mount) for the object's life; root only. Where the
// process can, the mount stays in a namespace of its own.
class BindMount {
public:
  // `readOnly`: nothing can change through the mount, whatever a test's subject does.
  BindMount(const std::string &source, const std::string &target, bool readOnly = false)
      : target_(target) {
    if (::geteuid() != 0) {
      why_ = "needs root to bind-mount a folder";
      return;
    }
    if (::unshare(CLONE_NEWNS) == 0)
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    mounted_ = ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (mounted_ && readOnly &&
        ::mount(nullptr, target.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      ::umount2(target.c_str(), MNT_DETACH);
      mounted_ = false;
    }
    if (!mounted_)
      why_ = "bind mounts are not available here";
  }
  ~BindMount() {
    if (mounted_)
      ::umount2(target_.c_str(), MNT_DETACH);
  }
  BindMount(const BindMount &) = delete;
  BindMount &operator=(const BindMount &) = delete;
  bool mounted() const { return mounted_; }
  // Why there is no mount, for the skip message.
  const std::string &why() const { return why_; }

private:
  std::string target_;
  std::string why_;
  bool mounted_ = false;
};

} // namespace bltest
