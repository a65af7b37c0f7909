/*
 * Checks the SHA-256 hasher against published digests and then its engines against each other,
 * with libsodium as the reference for random data. The tests vary what must not matter to a
 * digest: the engine, the sizes of the pieces fed, a digest taken midway, and whether two messages
 * are hashed together. The random data comes from fixed seeds, so a failure comes back with the
 * same bytes.
 */
#include "CloneDetection.h"
#include "Sha256.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using baylark::Sha256Digest;
using baylark::Sha256Hasher;
using Engine = Sha256Hasher::Engine;

std::string hex(const Sha256Digest &digest) { return baylark::hexText(digest); }

// Feeds the whole text in one update, which makes it the plain reference for the test that feeds
// the same text in parts.
std::string digestOf(const std::string &text, Engine engine) {
  Sha256Hasher hasher(engine);
  hasher.update(text.data(), text.size());
  return hex(hasher.digest());
}

TEST(Sha256, StandardVectorsWithEitherEngine) {
  struct Case {
    std::string input;
    const char *digest;
  };
  // The lengths reach different padding cases. The 56-byte text leaves no room in its 64-byte
  // block for the padding byte and the 8-byte length, so it takes a second block; the million
  // bytes fill exactly 15625 blocks, and the padding gets one of its own.
  const std::vector<Case> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
       "nopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(digestOf(c.input, Engine::fastest), c.digest) << c.input.size();
    EXPECT_EQ(digestOf(c.input, Engine::libsodium), c.digest) << c.input.size();
  }
}

// Every length around the block and padding edges, fed in pieces of many sizes.
TEST(Sha256, CpuExtensionsAgreeWithLibsodiumOnRandomData) {
  if (!Sha256Hasher::cpuExtensionsAvailable())
    GTEST_SKIP() << "this processor has no SHA extensions; only libsodium is used";
  // Makes sure that two different engines are compared below; otherwise libsodium would be checked
  // against itself.
  EXPECT_TRUE(Sha256Hasher().usesCpuExtensions());
  EXPECT_FALSE(Sha256Hasher(Engine::libsodium).usesCpuExtensions());
  std::mt19937 random(11);
  std::vector<unsigned char> data(300000);
  for (auto &byte : data)
    byte = static_cast<unsigned char>(random());
  std::vector<size_t> lengths;
  for (size_t length = 0; length <= 300; ++length)
    lengths.push_back(length);
  for (const size_t length : {1000u, 4095u, 4096u, 65536u, 65600u, 131072u, 299999u})
    lengths.push_back(length);
  // 55 bytes are the most that fit one block with their padding (55 + 1 + 8 = 64), and 56 the
  // first that don't. 300000 exceeds every length, so it feeds the message in a single update.
  const size_t pieces[] = {1, 7, 55, 56, 63, 64, 65, 128, 1000, 65536, 300000};
  for (const size_t length : lengths) {
    Sha256Hasher reference(Engine::libsodium);
    reference.update(data.data(), length);
    const Sha256Digest expected = reference.digest();
    for (const size_t piece : pieces) {
      Sha256Hasher hasher;
      // The last piece is cut to what remains: length 65 in pieces of 64 gives updates of 64 and
      // 1. Length 0 gives no update at all, and the digest must still be that of the empty
      // message.
      for (size_t offset = 0; offset < length; offset += piece)
        hasher.update(data.data() + offset, std::min(piece, length - offset));
      ASSERT_EQ(hasher.digest(), expected) << "length " << length << " piece " << piece;
    }
  }
}

TEST(Sha256, DigestMidStreamLeavesTheHasherGoing) {
  for (const Engine engine : {Engine::fastest, Engine::libsodium}) {
    Sha256Hasher hasher(engine);
    hasher.update("ab", 2);
    EXPECT_EQ(hex(hasher.digest()), digestOf("ab", engine));
    hasher.update("c", 1);
    EXPECT_EQ(hex(hasher.digest()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The copy must own its state: feeding "d" to the original afterwards may not reach it.
    const Sha256Hasher copy = hasher;
    hasher.update("d", 1);
    EXPECT_EQ(hex(copy.digest()), digestOf("abc", engine));
    EXPECT_EQ(hex(hasher.digest()), digestOf("abcd", engine));
  }
}

// Two messages fed in lock step give each its own digest, whatever the hashers were fed before
// (whole blocks, a part block) and on either engine.
TEST(Sha256, PairsGiveTheDigestsOfEachMessage) {
  std::mt19937 random(5);
  // Must hold the longest prefix plus the longest length used below, 128 + 131080 = 131208 bytes.
  std::vector<unsigned char> a(140000), b(140000);
  for (size_t i = 0; i < a.size(); ++i) {
    a[i] = static_cast<unsigned char>(random());
    b[i] = static_cast<unsigned char>(random());
  }
  // Hashes prefix and message as one run of bytes, since a hasher's digest covers what it was fed
  // before updatePair as well.
  auto expected = [](const std::vector<unsigned char> &data, size_t prefix, size_t length) {
    Sha256Hasher reference(Engine::libsodium);
    reference.update(data.data(), prefix + length);
    return reference.digest();
  };
  struct Start {
    Engine engineA, engineB;
    size_t prefixA, prefixB;
  };
  // The prefixes set how full each hasher's block is when the pair starts: 64 and 128 leave both
  // at a block edge, 3 leaves only the first inside a block, and 70 leaves the second 6 bytes into
  // its second block.
  const std::vector<Start> starts = {
      {Engine::fastest, Engine::fastest, 0, 0},   {Engine::fastest, Engine::fastest, 64, 128},
      {Engine::fastest, Engine::fastest, 3, 0},   {Engine::fastest, Engine::fastest, 0, 70},
      {Engine::fastest, Engine::libsodium, 0, 0}, {Engine::libsodium, Engine::libsodium, 5, 5},
  };
  for (const auto &start : starts)
    for (const size_t length : {0u, 1u, 55u, 63u, 64u, 65u, 128u, 4096u, 65536u, 131080u}) {
      Sha256Hasher first(start.engineA), second(start.engineB);
      first.update(a.data(), start.prefixA);
      second.update(b.data(), start.prefixB);
      // One length serves both messages, though each may start at another offset in its own data.
      Sha256Hasher::updatePair(first, a.data() + start.prefixA, second, b.data() + start.prefixB,
                               length);
      EXPECT_EQ(first.digest(), expected(a, start.prefixA, length))
          << start.prefixA << " " << start.prefixB << " " << length;
      EXPECT_EQ(second.digest(), expected(b, start.prefixB, length))
          << start.prefixA << " " << start.prefixB << " " << length;
    }
}

} // namespace
