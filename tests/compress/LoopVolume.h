#pragma once
#include <memory>
#include <string>

namespace bltest {

// A small file system image mounted in a fresh temp folder, as root; unmounted and removed when
// the object goes.
class LoopVolume {
public:
  // Nothing, with the reason in *whyNot, when the machine cannot give one.
  static std::unique_ptr<LoopVolume> make(const std::string &type, std::string *whyNot);
  ~LoopVolume();
  LoopVolume(const LoopVolume &) = delete;
  LoopVolume &operator=(const LoopVolume &) = delete;

  const std::string &path() const { return mountPoint_; }
  std::string operator/(const std::string &relative) const { return mountPoint_ + "/" + relative; }

private:
  LoopVolume() = default;
  std::string folder_;
  std::string mountPoint_;
};

} // namespace bltest
