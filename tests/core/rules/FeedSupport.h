#pragma once
#include <deque>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/Fetcher.h"

namespace bltest {

// A key pair made for this test run; no private key lives in the repository.
struct KeyPair {
  std::string publicKey; // 32 raw bytes
  std::string secretKey; // 64 raw bytes
  static KeyPair generate();
  // The base64 text of the detached signature over `body`.
  std::string sign(const std::string &body) const;
};

std::string base64(const std::string &bytes);

// A rule object that decodes; `action` is its action object.
nlohmann::json ruleJSON(const std::string &id, nlohmann::json action = {{"type", "trash"}});
// A feed document of format 1 with those rules.
nlohmann::json feedJSON(int64_t version, std::vector<nlohmann::json> rules = {},
                        const std::string &minAppVersion = "1.0");

// Hands out queued answers and records every request.
class FakeFetcher : public baylark::Fetcher {
public:
  struct Answer {
    std::optional<baylark::HttpResponse> response;
    std::string error;
  };
  std::deque<Answer> answers;
  std::vector<baylark::HttpRequest> requests;

  void respond(long status, std::string body = {}, baylark::HeaderList headers = {});
  void fail(std::string error) { answers.push_back({std::nullopt, std::move(error)}); }

  std::optional<baylark::HttpResponse> fetch(const baylark::HttpRequest &request,
                                             std::string *error) override;
};

} // namespace bltest
