#pragma once
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ScanTree.h"

namespace baylark {

struct ScanProgress {
  uint64_t files = 0, directories = 0, bytes = 0, errors = 0;
};

class ScanError : public std::exception {
public:
  enum class Kind { cannotRead, cancelled, tooLarge, outOfMemory };
  static ScanError cannotRead(std::string path, int32_t code);
  static ScanError cancelled();
  static ScanError tooLarge(std::string path);
  static ScanError outOfMemory(std::string path);

  Kind kind() const { return kind_; }
  const std::string &path() const { return path_; }
  int32_t code() const { return code_; }
  const std::string &description() const { return description_; }
  const char *what() const noexcept override { return description_.c_str(); }

private:
  ScanError(Kind kind, std::string path, int32_t code);
  Kind kind_;
  std::string path_;
  int32_t code_;
  std::string description_;
};

// Runs one walk on a thread of its own and turns the finished context into a ScanTree.
class DiskScanner {
public:
  DiskScanner(std::string path, int threads, const std::vector<std::string> &exclusions = {});
  ~DiskScanner();
  DiskScanner(const DiskScanner &) = delete;
  DiskScanner &operator=(const DiskScanner &) = delete;

  // Blocks the caller until the walk ends; throws ScanError. Call once. The callback, when
  // given, is called from a polling thread: at once, then every 0.1 s until the walk ends.
  std::shared_ptr<ScanTree> run(const OnProgress<ScanProgress> &onProgress = {});
  void cancel();
  ScanProgress progress() const;
  const std::string &path() const { return path_; }
  // The walker context, for engines that drive walks directly and for tests.
  bl_scan *handle() const { return handle_; }

  static std::shared_ptr<ScanTree> scan(const std::string &path, int threads,
                                        const std::vector<std::string> &exclusions = {},
                                        const OnProgress<ScanProgress> &onProgress = {});

private:
  bl_scan *handle_;
  bool ownedByTree_ = false;
  std::string path_;
};

// Allocated bytes of a file or folder (folders walked with 2 threads). Nothing when the path
// cannot be examined or the walk fails or misses part of the folder: unknown is not 0 bytes.
std::optional<uint64_t> allocatedBytesAtPath(const std::string &path);

} // namespace baylark
