#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <sodium.h>
#include <string>
#include <sys/types.h>

namespace baylark {

using Sha256Digest = std::array<unsigned char, 32>;

// Streaming SHA-256. Where the processor has the x86 SHA extensions the blocks go through them
// (several times faster); elsewhere libsodium does the work. Both give the same digests.
class Sha256Hasher {
public:
  enum class Engine { fastest, libsodium };

  explicit Sha256Hasher(Engine engine = Engine::fastest);

  void update(const void *data, size_t bytes);
  // Feeds `bytes` bytes to each of two hashers; two that have been fed whole blocks so far work in
  // lock step, faster than one after the other.
  static void updatePair(Sha256Hasher &a, const void *dataA, Sha256Hasher &b, const void *dataB,
                         size_t bytes);
  // The digest of everything fed so far; the hasher may go on being fed.
  Sha256Digest digest() const;

  bool usesCpuExtensions() const { return accelerated_; }
  static bool cpuExtensionsAvailable();

private:
  bool accelerated_;
  // Used when accelerated_.
  uint32_t state_[8] = {};
  uint64_t length_ = 0;
  unsigned char block_[64] = {};
  // Used otherwise.
  crypto_hash_sha256_state portable_{};
};

// Bytes as lower-case hexadecimal digits, two a byte.
std::string hexText(const unsigned char *bytes, size_t length);
inline std::string hexText(const Sha256Digest &digest) {
  return hexText(digest.data(), digest.size());
}

// Feeds the hasher everything `read` gives (a read(2)-like call: bytes, 0 at the end, -1 with
// errno) in blocks of `blockSize`, repeating reads that a signal interrupted. `afterBlock` hears
// each block's byte count and stops the reading by returning false. The bytes read, or nothing
// after a read error or a stop.
std::optional<uint64_t> hashAll(Sha256Hasher &hasher, size_t blockSize,
                                const std::function<ssize_t(void *, size_t)> &read,
                                const std::function<bool(size_t)> &afterBlock = {});

} // namespace baylark
