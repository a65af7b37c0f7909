#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "CloneCandidates.h"
#include "CloneDedupe.h"
#include "CloneKeeper.h"
#include "Sha256.h"
#include "platform/CloneSystem.h"

namespace baylark::CloneDedupe {

inline constexpr size_t sampleBlock = 65536;
inline constexpr size_t fullReadBlock = 1048576;
inline constexpr int sampleWidth = 8;
// Full digests: one a core, at least four.
int fullWidth();
inline constexpr size_t cancelEvery = 1024;

using Digest = Sha256Digest;

// Groups of byte-identical files among the candidates: volume and size (candidates inspected by
// 8 workers), storage units, head and tail digests (8 workers), then full SHA-256 (fullWidth
// workers), which goes on from the head's and reads the rest of each file once.
// `system` and `deviceOverride` are called from the workers.
DedupeReport
findDuplicates(CloneSystem &system, const std::vector<Candidate> &candidates, uint64_t minimumBytes,
               const std::vector<std::string> &excluding,
               std::function<std::optional<int32_t>(const std::string &)> deviceOverride,
               Counters &counters, const CancelTest &isCancelled, ProgressSink &sink,
               double startDate);

// The storage units of records of one volume and size, taken from where they are.
std::vector<Unit> makeUnits(const std::vector<DuplicateFile *> &records,
                            const std::unordered_map<std::string, int64_t> &refCounts);

// SHA-256 of the first 64 KiB, the last 64 KiB (never overlapping the first) and the size. When
// the two samples held the whole file (up to 128 KiB), `whole` gets its full digest too. The
// pages read stay cached, as those of a full digest do.
std::optional<Digest> sampleDigest(CloneSystem &system, const std::string &path, uint64_t size,
                                   std::optional<Digest> *whole = nullptr);
// sampleDigest of two files of one size, both digests with their `whole`; the two are hashed in
// lock step where both samples have the same length.
struct Sample {
  std::optional<Digest> digest;
  std::optional<Digest> whole;
  // The first sampleBlock bytes fed, when the file holds that many: the full digest goes on
  // from there.
  std::optional<Sha256Hasher> head;
  // The file's extents, read with the samples.
  std::optional<CloneSystem::Extents> extents;
};
std::array<Sample, 2> sampleDigestPair(CloneSystem &system, const std::string &pathA,
                                       const std::string &pathB, uint64_t size);
// The whole content's SHA-256 as 64 lower-case hex digits (contentDigest); nothing when
// cancelled, unreadable or not exactly `size` bytes long. The pages read stay cached: a file in
// a group is about to be shared; findDuplicates drops those of the others.
std::optional<std::string> fullDigest(CloneSystem &system, const Unit &unit,
                                      const CancelTest &isCancelled, ProgressSink &sink,
                                      Counters &counters, const Sha256Hasher *head = nullptr);
// The SHA-256 of a file's whole content, read through `system` in blocks of `fullReadBlock`;
// `blockRead` hears of each block's byte count. With `head`, the file's first sampleBlock bytes
// already fed, it goes on from there and reads only the rest. Nothing when cancelled (tested
// before the first block and after each), unreadable, or not exactly `size` bytes long.
std::optional<Digest> contentDigest(CloneSystem &system, const std::string &path, uint64_t size,
                                    const CancelTest &isCancelled,
                                    const std::function<void(uint64_t)> &blockRead = {},
                                    const Sha256Hasher *head = nullptr, bool keepCache = false);

// work(i) for every i below `count`, on min(count, width) threads. Calls for different i run at
// once: each writes only what is its own (never neighbouring bits of a std::vector<bool>).
template <typename Work> void parallelFor(size_t count, int width, const Work &work) {
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i = next++; i < count; i = next++)
      work(i);
  };
  const size_t threadCount = std::min(count, static_cast<size_t>(width));
  std::vector<std::thread> threads;
  for (size_t i = 1; i < threadCount; ++i)
    threads.emplace_back(worker);
  if (threadCount > 0)
    worker();
  for (auto &thread : threads)
    thread.join();
}

// One result per input, in input order, computed by min(count, width) threads. Results are
// made in place: Out must be default-constructible.
template <typename In, typename Work>
auto parallelMap(const std::vector<In> &inputs, int width, const Work &work) {
  using Out = decltype(work(inputs.front()));
  if (inputs.empty())
    return std::vector<Out>{};
  std::vector<Out> slots(inputs.size());
  std::mutex counterLock, slotLock;
  size_t next = 0;
  auto worker = [&] {
    for (;;) {
      size_t index;
      {
        std::lock_guard guard(counterLock);
        index = next++;
      }
      if (index >= inputs.size())
        return;
      Out result = work(inputs[index]);
      std::lock_guard guard(slotLock);
      slots[index] = std::move(result);
    }
  };
  const size_t count = std::min(inputs.size(), static_cast<size_t>(width));
  std::vector<std::thread> threads;
  for (size_t i = 1; i < count; ++i)
    threads.emplace_back(worker);
  worker();
  for (auto &thread : threads)
    thread.join();
  return slots;
}

// Seconds since 1970, now.
double now();

} // namespace baylark::CloneDedupe
