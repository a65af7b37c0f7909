/*
 * Decides whether a file may be compressed and estimates what it would occupy afterwards. The
 * checks come in stages: precheck uses only metadata, nameRule only the name, and probe reads the
 * open file for its header, its extents and, if asked, an estimate. The estimate compresses sample
 * blocks with LZ4 and scales the result to the whole file, with a second, wider sample when the
 * first promises too little. The same estimate fills in a finished result where the platform
 * cannot measure compressed sizes. The functions share no changing state; their tables are built
 * once and then only read.
 */
#include "CompressionChecks.h"

#include <algorithm>
#include <cmath>
#include <lz4.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Text.h"
#include "platform/FileSystem.h"

namespace baylark::TransparentCompression {

namespace {

// Enough for the whole signature table, whose furthest byte is at offset 11, the end of "WEBP" at
// offset 8.
constexpr int headerBytes = 32;
// That is 69,632 bytes, more than the 65,809 LZ4 can need at worst for a 64 KiB block, so
// compression does not fail for lack of room.
constexpr int outputBufferSize = 0x11000;
constexpr double noGainLimit = 0.97;
constexpr double encoderScale = 0.85;
constexpr int64_t fixedOverhead = 16 + 256;
constexpr int64_t blockTableBytes = 8;
constexpr int64_t padding = 4096;

// With a second part given, both must match: "RIFF" alone is not enough, so other RIFF files are
// not taken for WebP. An empty second part means that the first decides alone.
struct Signature {
  size_t offset;
  std::string_view bytes;
  size_t secondOffset = 0;
  std::string_view second = {};
};

using namespace std::string_view_literals;

// The sv suffix keeps zero bytes inside a signature, which a conversion from a plain C string
// would cut off. The split literal is needed because a hex escape takes every hex digit that
// follows, so a "7" right after "\xFD" would become part of it.
const std::vector<Signature> &signatures() {
  static const std::vector<Signature> table{
      {0, "PK\x03\x04"sv},
      {0, "PK\x05\x06"sv},
      {0, "PK\x07\x08"sv},
      {0, "\x1F\x8B"sv},
      {0, "\xFD"
          "7zXZ\x00"sv},
      {0, "7z\xBC\xAF\x27\x1C"sv},
      {0, "Rar!"sv},
      {0, "BZh"sv},
      {0, "\x28\xB5\x2F\xFD"sv},
      {0, "\x04\x22\x4D\x18"sv},
      {0, "\x5D\x00\x00"sv},
      {0, "bvx"sv},
      {0, "pbzx"sv},
      {0, "AA01"sv},
      {0, "xar!"sv},
      {0, "\x78\x01"sv},
      {0, "\x78\x5E"sv},
      {0, "\x78\x9C"sv},
      {0, "\x78\xDA"sv},
      {0, "PACK"sv},
      {0, "\xFF\xD8\xFF"sv},
      {0, "\x89PNG"sv},
      {0, "GIF8"sv},
      {0, "RIFF"sv, 8, "WEBP"sv},
      {4, "ftyp"sv},
      {0, "ID3"sv},
      {0, "\xFF\xFB"sv},
      {0, "\xFF\xF3"sv},
      {0, "\xFF\xF2"sv},
      {0, "\xFF\xF1"sv},
      {0, "\xFF\xF9"sv},
      {0, "%PDF"sv},
      {0, "\x1A\x45\xDF\xA3"sv},
      {0, "fLaC"sv},
      {0, "OggS"sv},
      {0, "GGUF"sv},
      {0, "ggjt"sv},
      {0, "ggml"sv},
      {0, "encrcdsa"sv},
      {0, "cdsaencr"sv},
      {0, "wOFF"sv},
      {0, "wOF2"sv},
  };
  return table;
}

// The length test must come first: substr throws when the offset lies beyond the end of a short
// header.
bool holdsAt(std::string_view header, size_t offset, std::string_view bytes) {
  return header.size() >= offset + bytes.size() && header.substr(offset, bytes.size()) == bytes;
}

// Asks about the name itself, so a link whose target is gone still counts as a companion.
bool companionExists(const std::string &path, const char *suffix) {
  struct stat st {};
  return ::lstat((path + suffix).c_str(), &st) == 0;
}

// Rounds up to whole 4096-byte units: 1 gives 4096, 4096 stays, 4097 gives 8192.
int64_t paddedUp(int64_t bytes) { return (bytes + padding - 1) / padding * padding; }

} // namespace

// Entries must be in lower case, because nameRule lowers the name before looking up its extension.
const std::set<std::string> &compressedExtensions() {
  static const std::set<std::string> extensions{
      "zip", "gz", "tgz", "xz", "txz", "7z", "rar", "bz2", "tbz", "tbz2", "zst", "zstd", "lz4",
      "lzma", "lz", "br", "cab", "xip", "pkg", "mpkg", "aar", "yaa", "jar", "war", "ear", "whl",
      "nupkg", "crx", "xpi", "cpgz", "sit", "sitx", "dmg", "sparseimage", "iso", "img", "vmdk",
      "vdi", "qcow2", "hdd", "vhd", "vhdx", "asif", "jpg", "jpeg", "png", "heic", "heif", "gif",
      "webp", "avif", "jxl", "jp2", "dng", "cr2", "cr3", "nef", "arw", "raf", "mp3", "aac", "m4a",
      "m4b", "m4p", "m4v", "mp4", "mov", "mkv", "webm", "avi", "wmv", "wma", "flac", "ogg", "oga",
      "opus", "alac", "caf", "3gp", "mts", "m2ts", "braw", "r3d", "pdf", "docx", "xlsx", "pptx",
      "pages", "numbers", "key", "odt", "ods", "odp", "epub", "ibooks", "sketch", "fig", "xd",
      "kra", "procreate", "usdz", "3mf", "apk", "ipa", "aab", "appx", "msix", "safetensors", "gguf",
      "ggml", "ckpt", "pt", "pth", "onnx", "mlpackage", "npz", "h5", "keras", "tflite", "woff",
      "woff2", "gpg", "pgp", "age", "aes", "kdbx",
      // Linux packages and images, compressed inside.
      "deb", "rpm", "snap", "flatpak", "appimage", "squashfs", "lzo", "tzst"};
  return extensions;
}

// The first rule that matches gives the reason, so the order decides what is reported: a tiny
// locked file counts as too small, not as protected. It works from the given state without
// touching the disk.
std::optional<SkipReason> precheck(const FileState &state, const Context &context) {
  if ((state.mode & S_IFMT) != S_IFREG)
    return SkipReason::notRegularFile;
  if (state.flags & datalessFlag)
    return SkipReason::cloudFile;
  if (state.flags & compressedFlag)
    return SkipReason::alreadyCompressed;
  if (state.size < minimumFileSize)
    return SkipReason::tooSmall;
  // Locked, nodatacow, or marked "do not compress" by its owner.
  if (state.flags & (protectedFlagsMask | noDataCowFlag | noCompressFlag))
    return SkipReason::protectedFlags;
  if (state.flags & trackedFlag)
    return SkipReason::trackedDocument;
  // An exchange would put a new file at this one path while the other names kept the old blocks,
  // so nothing would be freed.
  if (state.links > 1)
    return SkipReason::hardLinked;
  if (state.uid != context.uid)
    return SkipReason::notOwned;
  if (context.minimumAge && *context.minimumAge > 0) {
    // Either time after the cutoff is enough. With now at 1,000,000 and an age of 86,400 the
    // cutoff is 913,600, so a file last read at 950,000 is refused even if it was modified long
    // before.
    const double cutoff = context.now - *context.minimumAge;
    if (cutoff < static_cast<double>(state.mtime.sec) ||
        cutoff < static_cast<double>(state.atime.sec))
      return SkipReason::recentlyUsed;
  }
  // Far fewer blocks than the length calls for point to holes or blocks not held in the usual way.
  // A file of 100,000 bytes with 160 blocks holds 81,920, below the limit of 90,000, and is
  // refused.
  if (state.blocks * 512 < (state.size * 9) / 10)
    return SkipReason::sharedBlocks;
  return std::nullopt;
}

// These endings belong to the side files SQLite keeps next to a database, such as "main.db-wal".
// Case is ignored, so "A.ZIP" is found as well.
std::optional<SkipReason> nameRule(const std::string &name) {
  const std::string n = text::lowercased(name);
  if (text::endsWith(n, "-wal") || text::endsWith(n, "-shm") || text::endsWith(n, "-journal"))
    return SkipReason::appDataStore;
  const std::string x = pathExtension(n);
  if (compressedExtensions().count(x))
    return SkipReason::compressedFormat;
  if (x == "sqlite-wal" || x == "db-wal")
    return SkipReason::appDataStore;
  return std::nullopt;
}

bool isCompressedFormat(std::string_view header) {
  for (const Signature &s : signatures())
    if (holdsAt(header, s.offset, s.bytes) &&
        (s.second.empty() || holdsAt(header, s.secondOffset, s.second)))
      return true;
  return false;
}

// Turns the extent facts into the flag bits that probe tests. Having no value means the facts
// could not be had, which probe does not treat as a reason to refuse.
std::optional<uint64_t> extendedFlags(int fd, int64_t size) {
  const auto facts = extentFacts(fd, size, false);
  if (!facts)
    return std::nullopt;
  return (facts->shared ? mayShareBlocksFlag : 0) | (facts->holes ? sparseFlag : 0);
}

// The state must describe the same file as fd. Reads use pread and leave the descriptor's position
// alone. An empty file gives unreadable, since not even one header byte arrives.
ProbeResult probe(int fd, const std::string &path, const FileState &state, bool estimate) {
  char header[headerBytes];
  const ssize_t got = ::pread(fd, header, sizeof header, 0);
  if (got < 1)
    return {SkipReason::unreadable};
  const std::string_view head(header, static_cast<size_t>(got));
  if (isCompressedFormat(head))
    return {SkipReason::compressedFormat};
  // A write-ahead log or shared memory file beside a database suggests that it is in use and that
  // its newest content may not be in the main file yet.
  if (head.starts_with(sqliteMagic) &&
      (companionExists(path, "-wal") || companionExists(path, "-shm")))
    return {SkipReason::appDataStore};
  // Resource forks do not exist on Linux: that reason never occurs.
  const auto flags = extendedFlags(fd, state.size);
  if (flags && (*flags & (mayShareBlocksFlag | sparseFlag | purgeableFlag)))
    return {SkipReason::sharedBlocks};
  if (!estimate)
    return {};
  const auto estimated = estimateLookingTwice(fd, state.size);
  if (!estimated)
    return {SkipReason::unreadable};
  // Savings are counted in allocated space. With 40,960 bytes allocated and an estimate of 10,000,
  // the padded size is 12,288 and the saving 28,672. The padded size is returned even when the
  // saving is too low.
  const int64_t padded = paddedUp(*estimated);
  const int64_t allocated = state.blocks * 512;
  const int64_t saving = allocated - padded;
  if (static_cast<double>(allocated) * minimumSavingRatio > static_cast<double>(saving))
    return {SkipReason::lowSaving, padded};
  return {std::nullopt, padded};
}

// Picks blocks spread evenly from the first to the last, in ascending order, which the binary
// search in blocksBesideSamples relies on. For 100 blocks and 4 samples these are 0, 33, 66 and
// 99; a file with no more blocks than samples is read whole.
std::vector<int64_t> sampleBlocks(int64_t size) {
  std::vector<int64_t> indices;
  if (size <= 0)
    return indices;
  const int64_t blocks = (size + sampleBlockSize - 1) / sampleBlockSize;
  const int64_t n = size < manySamplesFrom ? 4 : 8;
  if (blocks <= n) {
    for (int64_t j = 0; j < blocks; ++j)
      indices.push_back(j);
    return indices;
  }
  for (int64_t k = 0; k < n; ++k)
    indices.push_back(k * (blocks - 1) / (n - 1));
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  return indices;
}

namespace {

// LZ4 over the 64 KiB blocks `indices` of the file: the bytes read and their estimated share
// after compression, weighted by size; nothing when a read fails.
std::optional<std::pair<double, double>> sampled(int fd, const std::vector<int64_t> &indices) {
  std::vector<char> input(sampleBlockSize, 0);
  std::vector<char> output(outputBufferSize, 0);
  double total = 0;
  double weighted = 0;
  for (const int64_t j : indices) {
    // The last block may be shorter, so the count really read is used below as its weight.
    // Reaching the end early, as when the file has shrunk, gives no estimate at all.
    const ssize_t r = ::pread(fd, input.data(), input.size(), j * sampleBlockSize);
    if (r < 1)
      return std::nullopt;
    const int c = LZ4_compress_default(input.data(), output.data(), static_cast<int>(r),
                                       static_cast<int>(output.size()));
    double ratio = 1.0;
    // A block of 65,536 bytes that LZ4 brings to 32,768 gets 0.5 × 0.85 = 0.425. One that stays at
    // 64,000 is above the 97 % limit of about 63,570 and counts as not compressible, with ratio 1.
    if (c > 0 && c < noGainLimit * static_cast<double>(r))
      ratio = std::min(static_cast<double>(c) / static_cast<double>(r) * encoderScale, 1.0);
    total += static_cast<double>(r);
    weighted += ratio * static_cast<double>(r) + 1.0;
  }
  if (total <= 0)
    return std::nullopt;
  return std::pair{weighted, total};
}

std::optional<int64_t> estimateFrom(int fd, int64_t size, const std::vector<int64_t> &indices) {
  if (size <= 0)
    return 0;
  const auto samples = sampled(fd, indices);
  if (!samples)
    return std::nullopt;
  const int64_t blocks = (size + sampleBlockSize - 1) / sampleBlockSize;
  // Applies the sampled share to the full size. For 1,000,000 bytes at a share of 0.425 that is
  // about 425,000, plus 272 fixed bytes and 16 blocks × 8 = 128 for the table.
  const auto data =
      static_cast<int64_t>(samples->first / samples->second * static_cast<double>(size));
  return data + fixedOverhead + blockTableBytes * blocks;
}

} // namespace

std::optional<int64_t> estimateCompressedSize(int fd, int64_t size) {
  return estimateFrom(fd, size, sampleBlocks(size));
}

std::vector<int64_t> blocksBesideSamples(int64_t size) {
  const std::vector<int64_t> samples = sampleBlocks(size);
  const int64_t blocks = (size + sampleBlockSize - 1) / sampleBlockSize;
  std::vector<int64_t> beside;
  for (const int64_t j : samples) {
    // Takes the block after each sample, or the one before it at the end of the file: 0, 33, 66,
    // 99 of 100 blocks give 1, 34, 67, 98. Two samples can share a neighbour, as 2 and 4 of 5
    // blocks share 3, hence the removal of duplicates below.
    const int64_t next = j + 1 < blocks ? j + 1 : j - 1;
    if (next >= 0 && !std::binary_search(samples.begin(), samples.end(), next))
      beside.push_back(next);
  }
  std::sort(beside.begin(), beside.end());
  beside.erase(std::unique(beside.begin(), beside.end()), beside.end());
  return beside;
}

// A first estimate that saves enough, or a failed read, is final. Otherwise the neighbouring
// blocks are read too and the wider estimate replaces the first, so that a few unlucky samples do
// not rule a file out.
std::optional<int64_t> estimateLookingTwice(int fd, int64_t size) {
  const auto first = estimateCompressedSize(fd, size);
  if (!first ||
      static_cast<double>(size - *first) >= static_cast<double>(size) * minimumSavingRatio)
    return first;
  std::vector<int64_t> both = sampleBlocks(size);
  const std::vector<int64_t> beside = blocksBesideSamples(size);
  // No neighbours are left only when the samples already cover the whole file; a second pass would
  // read the same blocks again.
  if (beside.empty())
    return first;
  both.insert(both.end(), beside.begin(), beside.end());
  std::sort(both.begin(), both.end());
  return estimateFrom(fd, size, both);
}

// Changes nothing where sizes can be measured or when the estimate fails, so savingEstimated is
// set only together with an estimated size.
void estimateUnmeasuredSaving(FileResult &result, Mode mode, int fd) {
  if (canMeasureCompressedSizes())
    return;
  const auto estimated = estimateLookingTwice(fd, result.logicalBytes);
  if (!estimated)
    return;
  // The compressed side is the size after compressing but the size before decompressing; the
  // reference lets one assignment serve both directions.
  int64_t &compressedSide = mode == Mode::compress ? result.allocatedAfter : result.allocatedBefore;
  const int64_t plainSide = mode == Mode::compress ? result.allocatedBefore : result.allocatedAfter;
  // Capped at the plain size so the result does not show a negative saving: an estimate padded to
  // 53,248 against 40,960 plain becomes 40,960.
  compressedSide = std::min(paddedUp(*estimated), plainSide);
  result.savingEstimated = true;
}

// A file whose state cannot be read counts as not compressed, so false does not prove that it
// exists.
bool isCompressed(const std::string &path) {
  const auto state = FileState::read(path);
  return state && (state->flags & compressedFlag);
}

// Gives 0 both for a file without blocks and for one whose state cannot be read.
int64_t allocatedBytes(const std::string &path) {
  const auto state = FileState::read(path);
  return state ? state->allocatedBytes() : 0;
}

} // namespace baylark::TransparentCompression
