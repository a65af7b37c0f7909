#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace baylark {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string url;
  HeaderList headers;
  double timeoutSeconds = 30;
};

struct HttpResponse {
  bool isHTTP = true;
  long status = 0;
  HeaderList headers; // as received
  std::string body;

  // The first header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

// Performs one GET request. The answer, or nothing with a description in *error.
class Fetcher {
public:
  virtual ~Fetcher() = default;
  virtual std::optional<HttpResponse> fetch(const HttpRequest &request, std::string *error) = 0;
};

// libcurl, HTTPS only (redirects included), with a cap on the body size. Servers are checked
// against the system's certificate authorities, or only against those in `caFile` when given
// (tests trust their own local server that way). The library (`library`, a file name the
// dynamic linker finds) loads with the first request; without it every request fails with
// "the HTTP client could not be loaded: ...".
class CurlFetcher final : public Fetcher {
public:
  static constexpr size_t defaultBodyCap = 8u << 20;
  static constexpr const char *defaultLibrary = "libcurl.so.4";
  explicit CurlFetcher(size_t bodyCap = defaultBodyCap, std::string caFile = {},
                       std::string library = defaultLibrary)
      : bodyCap_(bodyCap), caFile_(std::move(caFile)), library_(std::move(library)) {}
  std::optional<HttpResponse> fetch(const HttpRequest &request, std::string *error) override;

private:
  size_t bodyCap_;
  std::string caFile_;
  std::string library_;
};

} // namespace baylark
