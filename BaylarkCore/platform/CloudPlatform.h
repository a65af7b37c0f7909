#pragma once
#include <optional>
#include <string>

namespace baylark {

// Linux has no cloud placeholders, bundle folders or eviction call: these services stand in for
// them. The live classes answer "not synced" and evict nothing; tests drive the logic with fakes.

// The five sync values of one item, each absent when the source has none.
struct UbiquityValues {
  enum class Downloading { current, downloaded, notDownloaded, other };
  std::optional<bool> isUbiquitous;
  std::optional<Downloading> downloading;
  std::optional<bool> isUploaded;
  std::optional<bool> isUploading;
  std::optional<bool> hasUnresolvedConflicts;
};

// What the sync service knows about items on disk. Called from several threads at once.
class UbiquitySource {
public:
  virtual ~UbiquitySource() = default;
  // Whether any sync service keeps folders on this system; without one there are no roots.
  virtual bool isAvailable() const = 0;
  // Nothing when the values cannot be read (the item is outside any synced folder).
  virtual std::optional<UbiquityValues> values(const std::string &path) const = 0;
  // A folder shown as one document: listed as one item, never descended into.
  virtual bool isPackage(const std::string &path) const = 0;
  // A folder whose contents live only in the cloud.
  virtual bool isDataless(const std::string &path) const = 0;
  // The user-facing name of a folder, when the service gives one.
  virtual std::optional<std::string> displayName(const std::string &path) const = 0;
};

// No sync service on Linux exposes these values: nothing is synced, packaged or dataless.
class LinuxUbiquitySource final : public UbiquitySource {
public:
  bool isAvailable() const override;
  std::optional<UbiquityValues> values(const std::string &path) const override;
  bool isPackage(const std::string &path) const override;
  bool isDataless(const std::string &path) const override;
  std::optional<std::string> displayName(const std::string &path) const override;
};

// The shared live source (stateless).
const UbiquitySource &liveUbiquitySource();

// A refusal of the file system: errors are values in a domain with a code.
struct CloudError {
  std::string domain; // errnoDomain for errno values
  int code = 0;
  std::string description;
};

inline constexpr const char *errnoDomain = "POSIX";

// Removes an item's local copy while keeping it in the cloud.
class CloudEvicting {
public:
  virtual ~CloudEvicting() = default;
  // Nothing on success, else why it was refused.
  virtual std::optional<CloudError> evict(const std::string &path) = 0;
};

// Linux has no call that drops a synced file's local copy and keeps it in the cloud; deleting it
// instead could lose data, so every request is refused with ENOTSUP and the file stays.
class LiveCloudEvictor final : public CloudEvicting {
public:
  std::optional<CloudError> evict(const std::string &path) override;
};

// The monotonic clock the eviction waits on.
class CloudClock {
public:
  virtual ~CloudClock() = default;
  virtual double now() = 0; // seconds, monotonic
  virtual void pause(double seconds) = 0;
};

class LiveCloudClock final : public CloudClock {
public:
  double now() override;
  void pause(double seconds) override;
};

// The shared live clock (stateless).
CloudClock &liveCloudClock();

} // namespace baylark
