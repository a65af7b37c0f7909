/*
 * Supplies the signed feeds and scripted HTTP answers that feed tests run on. A test makes a key
 * pair, dumps a document from feedJSON, signs exactly those bytes and queues body and headers on a
 * FakeFetcher. Its fetch then hands the answers back first in, first out, without a network.
 */
#include "core/rules/FeedSupport.h"

#include <sodium.h>
#include <stdexcept>

namespace bltest {

KeyPair KeyPair::generate() {
  // A repeated call is fine: sodium_init returns 1 when the library is already up, and just a
  // negative value means failure.
  if (sodium_init() < 0)
    throw std::runtime_error("libsodium did not start");
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  return {std::string(reinterpret_cast<char *>(pk), sizeof pk),
          std::string(reinterpret_cast<char *>(sk), sizeof sk)};
}

std::string KeyPair::sign(const std::string &body) const {
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char *>(body.data()),
                       body.size(), reinterpret_cast<const unsigned char *>(secretKey.data()));
  return base64(std::string(reinterpret_cast<char *>(signature), sizeof signature));
}

std::string base64(const std::string &bytes) {
  // The macro counts the terminating NUL: a 64-byte signature needs 88 characters, so 89 are
  // reserved and the last is cut off below.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char *>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1); // the terminating NUL
  return text;
}

nlohmann::json ruleJSON(const std::string &id, nlohmann::json action) {
  return {{"id", id},
          {"title", "Title of " + id},
          {"category", "caches"},
          {"safety", "safe"},
          {"match", {{"type", "path"}, {"path", "~/" + id}}},
          {"action", std::move(action)}};
}

nlohmann::json feedJSON(int64_t version, std::vector<nlohmann::json> rules,
                        const std::string &minAppVersion) {
  if (rules.empty())
    rules.push_back(ruleJSON("feed.rule." + std::to_string(version)));
  return {{"format", 1},
          {"version", version},
          {"minAppVersion", minAppVersion},
          {"published", "2026-12-01"},
          {"catalog", {{"version", version}, {"updated", "December"}, {"rules", rules}}}};
}

void FakeFetcher::respond(long status, std::string body, baylark::HeaderList headers) {
  answers.push_back({baylark::HttpResponse{true, status, std::move(headers), std::move(body)}, {}});
}

std::optional<baylark::HttpResponse> FakeFetcher::fetch(const baylark::HttpRequest &request,
                                                        std::string *error) {
  // Recorded before the queue is looked at, so a request that finds no answer still counts.
  requests.push_back(request);
  if (answers.empty()) {
    *error = "no answer queued";
    return std::nullopt;
  }
  Answer answer = std::move(answers.front());
  answers.pop_front();
  if (!answer.response)
    *error = answer.error;
  return answer.response;
}

} // namespace bltest
