/*
 * Checks the rules that decide whether one file is worth compressing, from the cheapest to the
 * dearest. precheck judges a FileState and a Context, here filled in by hand, and nameRule and
 * isCompressedFormat look only at a name or the first bytes. sampleBlocks and blocksBesideSamples
 * choose which 64 KiB blocks to read, and the estimates work from those. probe brings content
 * checks and estimate together on an open file, so its tests write real files into a temporary
 * folder.
 */
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "CompressVolume.h"
#include "CompressionChecks.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

using namespace baylark;
using namespace baylark::TransparentCompression;

namespace {

// A file that precheck accepts for owner 501 once it is large enough, so that a test can change
// one thing and know what caused the answer. Blocks are units of 512 bytes, rounded up to whole 4
// KiB: 100,000 bytes take 25 pages, which is 200 blocks.
FileState regularFile(int64_t size) {
  FileState state;
  state.mode = S_IFREG | 0644;
  state.size = size;
  state.blocks = (size + 4095) / 4096 * 8;
  state.links = 1;
  state.uid = 501;
  return state;
}

Context contextFor(uint32_t uid) {
  Context context;
  context.uid = uid;
  // A fixed time, so that ages in the tests don't depend on the clock.
  context.now = 2'000'000'000;
  return context;
}

// Each 64 KiB block is 16 KiB of random bytes said four times: LZ4 keeps about a quarter.
std::string quarterCompressible(size_t size) {
  std::string bytes;
  unsigned seed = 1;
  while (bytes.size() < size) {
    // A new seed for each part keeps the blocks different from one another, so the only repeats
    // are the three copies 16 KiB apart, well within the 64 KiB that LZ4 can look back.
    const std::string part = bltest::randomBytes(16384, seed++);
    for (int i = 0; i < 4; ++i)
      bytes += part;
  }
  bytes.resize(size);
  return bytes;
}

} // namespace

// Tests the limits of each rule and also which rule wins when two apply. A compressed dataless
// file is reported as a cloud file, a compressed file of 10 bytes as already compressed rather
// than too small, and a locked file of 10 KB as too small rather than protected. Reordering the
// checks in precheck would change these answers.
TEST(CompressionChecks, PrecheckBoundaries) {
  const Context context = contextFor(501);
  struct Case {
    const char *what;
    FileState state;
    std::optional<SkipReason> reason;
  };
  // A regular file of `size` bytes with one thing changed.
  const auto with = [](int64_t size, const std::function<void(FileState &)> &change) {
    FileState state = regularFile(size);
    change(state);
    return state;
  };
  const auto flagged = [&](int64_t size, uint32_t flags) {
    return with(size, [flags](FileState &state) { state.flags = flags; });
  };
  // The two block cases lie on either side of the limit for shared blocks: for 100,000 bytes, 176
  // blocks hold 90,112 bytes and pass, while 172 hold 88,064 and are taken as a sign that part of
  // the file is stored elsewhere or not at all.
  const std::vector<Case> cases = {
      {"65,535 bytes", regularFile(65535), SkipReason::tooSmall},
      {"65,536 bytes", regularFile(65536), std::nullopt},
      {"folder", with(100000, [](FileState &state) { state.mode = S_IFDIR | 0755; }),
       SkipReason::notRegularFile},
      {"compressed and dataless", flagged(1000000, compressedFlag | datalessFlag),
       SkipReason::cloudFile},
      {"compressed small", flagged(10, compressedFlag), SkipReason::alreadyCompressed},
      {"locked 1 MB", flagged(1000000, lockedImmutableFlag), SkipReason::protectedFlags},
      {"append only", flagged(1000000, lockedAppendFlag), SkipReason::protectedFlags},
      {"do not compress", flagged(1000000, noCompressFlag), SkipReason::protectedFlags},
      {"locked 10 KB", flagged(10000, lockedImmutableFlag), SkipReason::tooSmall},
      {"two links", with(1000000, [](FileState &state) { state.links = 2; }),
       SkipReason::hardLinked},
      {"another owner", with(1000000, [](FileState &state) { state.uid = 502; }),
       SkipReason::notOwned},
      {"176 blocks", with(100000, [](FileState &state) { state.blocks = 176; }), std::nullopt},
      {"172 blocks", with(100000, [](FileState &state) { state.blocks = 172; }),
       SkipReason::sharedBlocks},
  };
  for (const Case &c : cases)
    EXPECT_EQ(precheck(c.state, context), c.reason) << c.what;
}

// An unset or zero age turns the rule off. With an age set, either time is enough to make a file
// recent: first only atime is new, then only mtime.
TEST(CompressionChecks, RecentUseNeedsAPositiveAge) {
  Context context = contextFor(501);
  FileState state = regularFile(1000000);
  state.mtime.sec = static_cast<int64_t>(context.now) - 2 * 365 * 86400;
  state.atime.sec = static_cast<int64_t>(context.now) - 86400;
  EXPECT_EQ(precheck(state, context), std::nullopt);
  context.minimumAge = 0;
  EXPECT_EQ(precheck(state, context), std::nullopt);
  // The age is in seconds. The file was read one day ago, inside the 30 days, though it was last
  // changed two years ago.
  context.minimumAge = 30 * 86400.0;
  EXPECT_EQ(precheck(state, context), SkipReason::recentlyUsed);

  // atime moves back two years so that mtime alone decides. The cut-off is 2,000,000,000 -
  // 2,592,000 = 1,997,408,000; a change at that very second passes, and one second later is
  // recent.
  state.atime.sec = state.mtime.sec;
  state.mtime.sec = static_cast<int64_t>(context.now - *context.minimumAge);
  EXPECT_EQ(precheck(state, context), std::nullopt) << "a cut-off equal to mtime is not recent";
  state.mtime.sec += 1;
  EXPECT_EQ(precheck(state, context), SkipReason::recentlyUsed);
}

// Case does not matter and only the last extension counts. The database suffixes match at the end
// of the name even without a dot before them, as in store-wal. A name that merely starts with a
// dot, has no dot or ends in one has no extension to judge.
TEST(CompressionChecks, NameRule) {
  const std::vector<std::pair<std::string, std::optional<SkipReason>>> cases{
      {"Photo.JPG", SkipReason::compressedFormat},
      {"archive.tar.GZ", SkipReason::compressedFormat},
      {"package.deb", SkipReason::compressedFormat},
      {"x.sqlite-wal", SkipReason::appDataStore},
      {"store-wal", SkipReason::appDataStore},
      {"db-shm", SkipReason::appDataStore},
      {"main.db-journal", SkipReason::appDataStore},
      {"notes.txt", std::nullopt},
      {".png", std::nullopt},
      {"png", std::nullopt},
      {"trailing.", std::nullopt},
  };
  for (const auto &[name, reason] : cases)
    EXPECT_EQ(nameRule(name), reason) << name;
}

TEST(CompressionChecks, EverySignatureIsRecognised) {
  using namespace std::string_literals;
  // The s suffix keeps the length, so headers with zero bytes are not cut at the first one. Some
  // literals are split in two because a hex escape takes in every hex digit that follows: the f of
  // ftyp would otherwise become part of the byte before it.
  const std::vector<std::string> headers{"PK\x03\x04"s,
                                         "PK\x05\x06"s,
                                         "PK\x07\x08"s,
                                         "\x1F\x8B"s,
                                         "\xFD"
                                         "7zXZ\x00"s,
                                         "7z\xBC\xAF\x27\x1C"s,
                                         "Rar!"s,
                                         "BZh91"s,
                                         "\x28\xB5\x2F\xFD"s,
                                         "\x04\x22\x4D\x18"s,
                                         "\x5D\x00\x00\x80"s,
                                         "bvx2"s,
                                         "pbzx"s,
                                         "AA01"s,
                                         "xar!"s,
                                         "\x78\x01"s,
                                         "\x78\x5E"s,
                                         "\x78\x9C"s,
                                         "\x78\xDA"s,
                                         "PACK"s,
                                         "\xFF\xD8\xFF\xE0"s,
                                         "\x89PNG\r\n"s,
                                         "GIF89a"s,
                                         "RIFF\x10\x00\x00\x00WEBPVP8"s,
                                         "\x00\x00\x00\x20"
                                         "ftypisom"s,
                                         "ID3\x04"s,
                                         "\xFF\xFB"s,
                                         "\xFF\xF3"s,
                                         "\xFF\xF2"s,
                                         "\xFF\xF1"s,
                                         "\xFF\xF9"s,
                                         "%PDF-1.7"s,
                                         "\x1A\x45\xDF\xA3"s,
                                         "fLaC"s,
                                         "OggS"s,
                                         "GGUF"s,
                                         "ggjt"s,
                                         "ggml"s,
                                         "encrcdsa"s,
                                         "cdsaencr"s,
                                         "wOFF"s,
                                         "wOF2"s};
  // Guards the list itself: with a comma missing, two neighbouring literals would join into one
  // string and a signature would go untested without any error.
  ASSERT_EQ(headers.size(), 42u);
  for (const std::string &header : headers)
    EXPECT_TRUE(isCompressedFormat(header)) << header;

  // Near misses: a RIFF file of another type, headers that end before the deciding bytes, an empty
  // one, and one letter changed in ftyp. Short input must give false and not be read past its end.
  const std::vector<std::string> plain{"RIFF\x10\x00\x00\x00WAVEfmt "s,
                                       "RIFF"s,
                                       "hello world"s,
                                       "\x78"s,
                                       ""s,
                                       "\x00\x00\x00\x20"
                                       "ftzp"s,
                                       "\x7F"
                                       "ELF"s};
  for (const std::string &header : plain)
    EXPECT_FALSE(isCompressedFormat(header)) << header;
}

// Up to four blocks are all read. Larger files get four samples, and eight from 16 MiB on, spread
// evenly with the first and last block always included and positions rounded down. For 262,145
// bytes there are 5 blocks, the last holding one byte, and i * 4 / 3 gives 0, 1, 2, 4. For 256
// blocks and 8 samples, i * 255 / 7 gives 0, 36, 72 and so on to 255.
TEST(CompressionChecks, SampleBlocksSpreadOverTheFile) {
  const std::vector<std::pair<int64_t, std::vector<int64_t>>> cases{
      {0, {}},
      {1, {0}},
      {262144, {0, 1, 2, 3}},
      {262145, {0, 1, 2, 4}},
      {16777215, {0, 85, 170, 255}},
      {16777216, {0, 36, 72, 109, 145, 182, 218, 255}},
  };
  for (const auto &[size, blocks] : cases)
    EXPECT_EQ(sampleBlocks(size), blocks) << size;
}

TEST(CompressionChecks, EstimateFollowsTheContent) {
  bltest::TempDir dir;
  const int64_t size = 1 << 20;
  const std::string randomPath = dir / "random.bin";
  bltest::writeFile(randomPath, bltest::randomBytes(size, 7));
  const std::string quarterPath = dir / "quarter.bin";
  bltest::writeFile(quarterPath, quarterCompressible(size));
  // 400 bytes that the estimate is expected to add to the data for this file of 16 blocks.
  const int64_t overhead = 272 + 8 * 16;

  UniqueFd random(::open(randomPath.c_str(), O_RDONLY));
  const auto randomEstimate = estimateCompressedSize(random.get(), size);
  ASSERT_TRUE(randomEstimate);
  // Random bytes don't shrink, so the estimate ends up above the size of the file, and probe
  // refuses it.
  EXPECT_GT(*randomEstimate, size + overhead);
  EXPECT_LT(*randomEstimate, size + overhead + 100);
  const auto randomState = FileState::read(randomPath);
  ASSERT_TRUE(randomState);
  EXPECT_EQ(probe(random.get(), randomPath, *randomState, true).reason, SkipReason::lowSaving);

  UniqueFd quarter(::open(quarterPath.c_str(), O_RDONLY));
  const auto quarterEstimate = estimateCompressedSize(quarter.get(), size);
  ASSERT_TRUE(quarterEstimate);
  // The overhead is taken off before comparing. A share of 0.2125 of 1 MiB is about 222,822 bytes,
  // and the tolerance allows some 5,243 either way.
  const double share = static_cast<double>(*quarterEstimate - overhead) / size;
  EXPECT_NEAR(share, 0.2125, 0.005);
  // randomState serves here as well, since both files are 1 MiB long. probe rounds the estimate up
  // to whole 4 KiB: about 223,222 bytes become 55 pages, or 225,280.
  const ProbeResult probed = probe(quarter.get(), quarterPath, *randomState, true);
  EXPECT_EQ(probed.reason, std::nullopt);
  EXPECT_EQ(probed.estimatedBytes % 4096, 0);
  EXPECT_GE(probed.estimatedBytes, *quarterEstimate);
  // With false as the last argument nothing is estimated: the file is not refused, and the 0 means
  // no estimate rather than an empty result.
  const ProbeResult unestimated = probe(quarter.get(), quarterPath, *randomState, false);
  EXPECT_EQ(unestimated.reason, std::nullopt);
  EXPECT_EQ(unestimated.estimatedBytes, 0);

  // Reading /dev/null ends at once. Size 0 has no blocks to sample and gives 0; size 1000 promises
  // a block that can't be read, which must give no value and not a small estimate.
  UniqueFd empty(::open("/dev/null", O_RDONLY));
  EXPECT_EQ(estimateCompressedSize(empty.get(), 0), 0);
  EXPECT_EQ(estimateCompressedSize(empty.get(), 1000), std::nullopt) << "a sample read failed";
}

// Samples at fixed places can all land on the random half of a file of random and text blocks
// in turn: the blocks beside them are read before it is left out as saving too little.
TEST(CompressionChecks, AFileOfRandomAndTextBlocksInTurnIsNotLeftOutAsSavingTooLittle) {
  bltest::TempDir dir;
  // 31 blocks: samples at 0, 10, 20, 30; 267 blocks: 8 samples, every one at an even block.
  for (const int64_t blocks : {int64_t{31}, int64_t{267}}) {
    SCOPED_TRACE(blocks);
    const std::string path = dir / ("inTurn" + std::to_string(blocks));
    const std::string bytes = bltest::randomAndTextInTurn(blocks);
    bltest::writeFile(path, bytes);
    const int64_t size = static_cast<int64_t>(bytes.size());
    for (const int64_t j : sampleBlocks(size))
      EXPECT_EQ(j % 2, 0) << "the samples see the random blocks alone";
    // One neighbour for each sample. A sample at the last block, 30 of 0 to 30, has none after it,
    // so its neighbour has to come before it.
    const auto beside = blocksBesideSamples(size);
    EXPECT_EQ(beside.size(), sampleBlocks(size).size());
    for (const int64_t j : beside)
      EXPECT_EQ(j % 2, 1) << j;
    UniqueFd fd(::open(path.c_str(), O_RDONLY));
    const auto once = estimateCompressedSize(fd.get(), size);
    ASSERT_TRUE(once);
    EXPECT_GT(*once, size) << "the samples alone find nothing to save";
    // The second look adds the text blocks to the picture. About half the file compresses well, so
    // the estimate falls below 70 percent of the size, and probe accepts what the samples alone
    // would have refused.
    const auto twice = estimateLookingTwice(fd.get(), size);
    ASSERT_TRUE(twice);
    EXPECT_LT(*twice, size * 7 / 10);
    const auto state = FileState::read(path);
    ASSERT_TRUE(state);
    const ProbeResult probed = probe(fd.get(), path, *state, true);
    EXPECT_EQ(probed.reason, std::nullopt);
    EXPECT_LT(probed.estimatedBytes, state->allocatedBytes() * 7 / 10);
  }
  // A file that compresses nowhere is read twice and still saves too little.
  const std::string random = dir / "random";
  bltest::writeFile(random, bltest::randomBytes(31 * 65536, 3));
  UniqueFd fd(::open(random.c_str(), O_RDONLY));
  const auto state = FileState::read(random);
  ASSERT_TRUE(state);
  EXPECT_EQ(probe(fd.get(), random, *state, true).reason, SkipReason::lowSaving);
}

// Covers the refusals that come from looking at the open file and its surroundings, in turn: a
// database in use, a known format, a file with holes and a read that yields nothing.
TEST(CompressionChecks, ProbeRefusesLiveDatabasesFormatsAndHoles) {
  bltest::TempDir dir;
  const std::string database = dir / "main.db";
  // The length of 16 is given so that the zero byte ending the header is kept.
  bltest::writeFile(database, std::string("SQLite format 3\0", 16) + std::string(200000, 'a'));
  UniqueFd fd(::open(database.c_str(), O_RDONLY));
  const auto state = FileState::read(database);
  ASSERT_TRUE(state);
  EXPECT_EQ(probe(fd.get(), database, *state, false).reason, std::nullopt);
  // The database itself has not changed: a -wal file beside it, even an empty one, is enough to
  // take it as in use. probe finds it through the path, not the descriptor.
  bltest::writeFile(database + "-wal", "");
  EXPECT_EQ(probe(fd.get(), database, *state, false).reason, SkipReason::appDataStore);

  // The name has no extension, so only the first bytes can give the format away.
  const std::string zip = dir / "data";
  bltest::writeFile(zip, "PK\x03\x04" + std::string(100000, 'z'));
  UniqueFd zipFd(::open(zip.c_str(), O_RDONLY));
  EXPECT_EQ(probe(zipFd.get(), zip, *state, true).reason, SkipReason::compressedFormat);

  const std::string sparse = dir / "sparse";
  {
    UniqueFd out(::open(sparse.c_str(), O_WRONLY | O_CREAT, 0644));
    ASSERT_EQ(::pwrite(out.get(), "text", 4, 0), 4);
    // Writing four bytes at 4 MiB leaves a hole between the two pieces, and the file is 4,194,308
    // bytes long.
    ASSERT_EQ(::pwrite(out.get(), "text", 4, 4 << 20), 4);
  }
  UniqueFd sparseFd(::open(sparse.c_str(), O_RDONLY));
  // If the flags can't be read, value_or(0) makes the comparison fail instead of ending the test
  // program.
  EXPECT_EQ(extendedFlags(sparseFd.get(), (4 << 20) + 4).value_or(0) & sparseFlag, sparseFlag);
  EXPECT_EQ(probe(sparseFd.get(), sparse, *state, false).reason, SkipReason::sharedBlocks);

  UniqueFd emptyFd(::open("/dev/null", O_RDONLY));
  // The state promises 200,016 bytes but the descriptor gives none, so the file is reported as
  // unreadable and not judged on missing content.
  EXPECT_EQ(probe(emptyFd.get(), "/dev/null", *state, true).reason, SkipReason::unreadable);
}
