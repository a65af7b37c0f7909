/*
 * Computes SHA-256 over data fed in pieces, choosing once per hasher between the processor's SHA
 * instructions and libsodium. On the accelerated path, update() buffers a partial block and sends
 * whole blocks to the compression functions, which load the eight state words into registers, run
 * sixteen steps of four rounds and store them back. digest() pads a copy, so feeding can continue.
 * updatePair() interleaves two hashers that both stand on a block boundary, and hashAll() drives a
 * hasher from a read callback.
 */
#include "Sha256.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define BL_SHA_EXTENSIONS 1
#endif

namespace baylark {
namespace {

constexpr uint32_t initialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

#ifdef BL_SHA_EXTENSIONS

// The 16-byte alignment is required: fourRounds() reads these with an aligned load, which faults
// on other addresses.
alignas(16) constexpr uint32_t roundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// All three feature sets named in BL_SHA_TARGET must be present, since one missing would make the
// compression code an illegal instruction. __get_cpuid fails when the processor lacks the leaf,
// which counts as no support.
bool detectCpuExtensions() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d))
    return false;
  const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
    return false;
  const bool sha = b & (1u << 29);
  return ssse3 && sse41 && sha;
}

// Enables the instructions for the marked functions alone, so the rest still runs on processors
// without them. Call those functions only after detection has succeeded.
#define BL_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// The state travels as ABEF and CDGH, the order sha256rnds2 wants; w holds the message schedule
// of the last four steps.
struct Lane {
  __m128i abef, cdgh, abefBefore, cdghBefore;
  __m128i w[4];
};

BL_SHA_TARGET inline __attribute__((always_inline)) void loadLane(Lane &lane,
                                                                  const uint32_t state[8]) {
  // Register names list words from highest to lowest, so loading a, b, c, d gives "dcba". The
  // shuffles make cdab and efgh; joining the low half of the first with the high half of the
  // second gives abef, and the other halves give cdgh.
  const __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i *>(state));
  const __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i *>(state + 4));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  lane.abef = _mm_alignr_epi8(cdab, efgh, 8);
  lane.cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
}

// The exact reverse of loadLane(): feba and dchg are recombined into dcba and hgfe, which puts a
// and e back at the lowest addresses.
BL_SHA_TARGET inline __attribute__((always_inline)) void storeLane(const Lane &lane,
                                                                   uint32_t state[8]) {
  const __m128i feba = _mm_shuffle_epi32(lane.abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(lane.cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(state), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// Four of the 64 rounds of a block.
BL_SHA_TARGET inline __attribute__((always_inline)) void
fourRounds(Lane &lane, const unsigned char *data, int step) {
  // SHA-256 reads its words big-endian, so this mask reverses the bytes within each 32-bit word.
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // w is a ring of four groups of four words. Steps 0 to 3 fill it from the block; later steps
  // find their group already computed by the steps before.
  __m128i &current = lane.w[step % 4];
  if (step < 4)
    current = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(data + 16 * step)),
                               byteSwap);
  __m128i message = _mm_add_epi32(
      current, _mm_load_si128(reinterpret_cast<const __m128i *>(roundConstants + 4 * step)));
  // Two rounds use the low two words of message. The old abef becomes the new cdgh, so the result
  // goes into cdgh here and the second call below swaps the roles back.
  lane.cdgh = _mm_sha256rnds2_epu32(lane.cdgh, lane.abef, message);
  // Completes the group for the next step, which already went through msg1 two steps ago. At step
  // 3 it makes words 16 to 19, and the alignr picks words 9 to 12, the ones seven places back. It
  // must run before the msg1 below overwrites the group it reads.
  if (step >= 3 && step < 15) {
    __m128i &next = lane.w[(step + 1) % 4];
    next = _mm_add_epi32(next, _mm_alignr_epi8(current, lane.w[(step + 3) % 4], 4));
    next = _mm_sha256msg2_epu32(next, current);
  }
  // Moves the upper two words down for the second pair of rounds.
  message = _mm_shuffle_epi32(message, 0x0E);
  lane.abef = _mm_sha256rnds2_epu32(lane.abef, lane.cdgh, message);
  // Starts the group needed three steps after this one's predecessor, so it stops at step 12: that
  // result serves step 15, the last.
  if (step >= 1 && step < 13) {
    __m128i &previous = lane.w[(step + 3) % 4];
    previous = _mm_sha256msg1_epu32(previous, current);
  }
}

BL_SHA_TARGET inline __attribute__((always_inline)) void beginBlock(Lane &lane) {
  lane.abefBefore = lane.abef;
  lane.cdghBefore = lane.cdgh;
}

// Adds the state from before the block, as the algorithm requires; beginBlock() must have saved
// it.
BL_SHA_TARGET inline __attribute__((always_inline)) void endBlock(Lane &lane) {
  lane.abef = _mm_add_epi32(lane.abef, lane.abefBefore);
  lane.cdgh = _mm_add_epi32(lane.cdgh, lane.cdghBefore);
}

// With zero blocks the state is loaded and stored unchanged, so callers need not test for it.
BL_SHA_TARGET void compressBlocks(uint32_t state[8], const unsigned char *data, size_t blocks) {
  Lane lane;
  loadLane(lane, state);
  for (; blocks > 0; --blocks, data += 64) {
    beginBlock(lane);
#pragma GCC unroll 16
    for (int step = 0; step < 16; ++step)
      fourRounds(lane, data, step);
    endBlock(lane);
  }
  storeLane(lane, state);
}

// Two independent messages in lock step: each round waits on the one before it, so a second
// chain fills the gaps and gives about half as much again of the single stream's throughput.
BL_SHA_TARGET void compressBlockPairs(uint32_t stateA[8], const unsigned char *dataA,
                                      uint32_t stateB[8], const unsigned char *dataB,
                                      size_t blocks) {
  Lane a, b;
  loadLane(a, stateA);
  loadLane(b, stateB);
  for (; blocks > 0; --blocks, dataA += 64, dataB += 64) {
    beginBlock(a);
    beginBlock(b);
#pragma GCC unroll 16
    for (int step = 0; step < 16; ++step) {
      fourRounds(a, dataA, step);
      fourRounds(b, dataB, step);
    }
    endBlock(a);
    endBlock(b);
  }
  storeLane(a, stateA);
  storeLane(b, stateB);
}

#else

// Without x86 detection says no, so accelerated_ stays false and the empty functions below are
// never reached.
bool detectCpuExtensions() { return false; }
void compressBlocks(uint32_t *, const unsigned char *, size_t) {}
void compressBlockPairs(uint32_t *, const unsigned char *, uint32_t *, const unsigned char *,
                        size_t) {}

#endif

} // namespace

bool Sha256Hasher::cpuExtensionsAvailable() {
  static const bool available = detectCpuExtensions();
  return available;
}

// Only the chosen engine's state is started; every other method must branch on accelerated_ the
// same way.
Sha256Hasher::Sha256Hasher(Engine engine)
    : accelerated_(engine == Engine::fastest && cpuExtensionsAvailable()) {
  if (accelerated_)
    std::memcpy(state_, initialState, sizeof state_);
  else
    crypto_hash_sha256_init(&portable_);
}

void Sha256Hasher::update(const void *data, size_t bytes) {
  const auto *in = static_cast<const unsigned char *>(data);
  if (!accelerated_) {
    crypto_hash_sha256_update(&portable_, in, bytes);
    return;
  }
  // The buffered byte count is not stored but follows from length_. With 100 bytes fed, fill is
  // 36; 50 more give 28 to complete the block and leave 22 in block_.
  size_t fill = length_ % 64;
  length_ += bytes;
  if (fill > 0) {
    const size_t take = std::min(bytes, 64 - fill);
    std::memcpy(block_ + fill, in, take);
    in += take;
    bytes -= take;
    fill += take;
    if (fill < 64)
      return;
    compressBlocks(state_, block_, 1);
  }
  compressBlocks(state_, in, bytes / 64);
  std::memcpy(block_, in + bytes / 64 * 64, bytes % 64);
}

void Sha256Hasher::updatePair(Sha256Hasher &a, const void *dataA, Sha256Hasher &b,
                              const void *dataB, size_t bytes) {
  // Lock step reads blocks straight from the input, so a partial block waiting in either hasher
  // rules it out.
  if (!a.accelerated_ || !b.accelerated_ || a.length_ % 64 != 0 || b.length_ % 64 != 0) {
    a.update(dataA, bytes);
    b.update(dataB, bytes);
    return;
  }
  const auto *inA = static_cast<const unsigned char *>(dataA);
  const auto *inB = static_cast<const unsigned char *>(dataB);
  const size_t blocks = bytes / 64;
  compressBlockPairs(a.state_, inA, b.state_, inB, blocks);
  // Whole blocks keep both lengths multiples of 64, so the remainder below starts at the front of
  // block_.
  a.length_ += blocks * 64;
  b.length_ += blocks * 64;
  a.update(inA + blocks * 64, bytes % 64);
  b.update(inB + blocks * 64, bytes % 64);
}

Sha256Digest Sha256Hasher::digest() const {
  Sha256Digest out;
  if (!accelerated_) {
    // Finalizing changes the state, so it is done on a copy.
    crypto_hash_sha256_state copy = portable_;
    crypto_hash_sha256_final(&copy, out.data());
    return out;
  }
  uint32_t state[8];
  std::memcpy(state, state_, sizeof state);
  // Padding: 0x80, zeros up to 56 bytes into a block, then the length in bits, big-endian.
  unsigned char tail[128] = {};
  const size_t fill = length_ % 64;
  std::memcpy(tail, block_, fill);
  tail[fill] = 0x80;
  // The marker and the 8-byte length need nine bytes: 55 buffered bytes still fit one block, 56
  // need a second.
  const size_t blocks = fill < 56 ? 1 : 2;
  const uint64_t bits = length_ * 8;
  for (int i = 0; i < 8; ++i)
    tail[blocks * 64 - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  compressBlocks(state, tail, blocks);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j)
      out[4 * i + j] = static_cast<unsigned char>(state[i] >> (24 - 8 * j));
  return out;
}

std::optional<uint64_t> hashAll(Sha256Hasher &hasher, size_t blockSize,
                                const std::function<ssize_t(void *, size_t)> &read,
                                const std::function<bool(size_t)> &afterBlock) {
  const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(blockSize);
  uint64_t total = 0;
  for (;;) {
    const ssize_t got = read(buffer.get(), blockSize);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return std::nullopt;
    if (got == 0)
      return total;
    // The block is hashed before afterBlock hears of it, so a stopped hasher already includes it.
    hasher.update(buffer.get(), static_cast<size_t>(got));
    total += static_cast<uint64_t>(got);
    if (afterBlock && !afterBlock(static_cast<size_t>(got)))
      return std::nullopt;
  }
}

std::string hexText(const unsigned char *bytes, size_t length) {
  static const char hex[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    text += hex[bytes[i] >> 4];
    text += hex[bytes[i] & 15];
  }
  return text;
}

} // namespace baylark
