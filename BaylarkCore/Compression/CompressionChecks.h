#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CompressionContext.h"
#include "TransparentCompression.h"
#include "platform/FileCompression.h"

// Whether one regular file is worth rewriting compressed, from cheapest test to dearest: its
// status, its name, then its first bytes, extents and an LZ4 estimate from samples. Nothing here
// changes a file; every function may be called from many threads at once.
namespace baylark::TransparentCompression {

inline constexpr int64_t sampleBlockSize = 65536;
inline constexpr int64_t manySamplesFrom = 16 * 1024 * 1024;
inline constexpr std::string_view sqliteMagic{"SQLite format 3\0", 16};

// Extended flags of a file, filled here from its extents.
inline constexpr uint64_t mayShareBlocksFlag = 0x1;
inline constexpr uint64_t purgeableFlag = 0x8;
inline constexpr uint64_t sparseFlag = 0x10;

const std::set<std::string> &compressedExtensions();

std::optional<SkipReason> precheck(const FileState &state, const Context &context);
std::optional<SkipReason> nameRule(const std::string &name);

struct ProbeResult {
  std::optional<SkipReason> reason;
  int64_t estimatedBytes = 0; // padded to 4 KiB when the reason is none or lowSaving, else 0
};
// Reads the header, looks for live-database companions and shared or sparse extents and, when
// asked, estimates the compressed size. The caller owns the descriptor.
ProbeResult probe(int fd, const std::string &path, const FileState &state, bool estimate);

bool isCompressedFormat(std::string_view header);
// mayShareBlocksFlag and sparseFlag from the extents of an open file; nothing when unknown.
std::optional<uint64_t> extendedFlags(int fd, int64_t size);

// Indices of the 64 KiB blocks sampled for a file of `size` bytes, ascending.
std::vector<int64_t> sampleBlocks(int64_t size);
// Estimated bytes after compression, with the fixed overhead; nothing when a sample read fails.
std::optional<int64_t> estimateCompressedSize(int fd, int64_t size);
// The block beside each sampled one (the next, the one before for the last), not sampled itself,
// ascending.
std::vector<int64_t> blocksBesideSamples(int64_t size);
// The estimate the analysis and an unmeasured saving go by: where the samples find less than
// `minimumSavingRatio` to save, the blocks beside them are read too and the estimate is taken over
// both, as samples at fixed places can all land on one kind of block of a file made of two kinds
// in turn (plain and already compressed parts).
std::optional<int64_t> estimateLookingTwice(int fd, int64_t size);

// Where a process cannot measure compressed sizes (canMeasureCompressedSizes), sets the size of
// the compressed side of a compressed or decompressed `result` (after a compression, before a
// decompression) to an estimate from samples of the file's bytes, read through `fd`, as the
// analysis estimates it, never above the plain side; and marks the result's saving as estimated.
// Leaves it as it is where sizes are measured or a sample cannot be read.
void estimateUnmeasuredSaving(FileResult &result, Mode mode, int fd);

// Whether the file at the path has compressed (encoded) extents; false when it cannot be read.
bool isCompressed(const std::string &path);
// Bytes on disk of the file at the path; 0 when it cannot be read.
int64_t allocatedBytes(const std::string &path);

} // namespace baylark::TransparentCompression
