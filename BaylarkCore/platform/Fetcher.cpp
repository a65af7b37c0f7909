#include "platform/Fetcher.h"

#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <strings.h>

namespace baylark {

namespace {

struct Transfer {
  HttpResponse response;
  size_t bodyCap = 0;
  bool bodyTooLarge = false;
};

size_t collectBody(char *data, size_t size, size_t count, void *context) {
  auto *transfer = static_cast<Transfer *>(context);
  const size_t bytes = size * count;
  if (transfer->response.body.size() + bytes > transfer->bodyCap) {
    transfer->bodyTooLarge = true;
    return 0; // aborts the transfer
  }
  transfer->response.body.append(data, bytes);
  return bytes;
}

size_t collectHeader(char *data, size_t size, size_t count, void *context) {
  auto *transfer = static_cast<Transfer *>(context);
  const size_t bytes = size * count;
  std::string_view line(data, bytes);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.remove_suffix(1);
  if (line.starts_with("HTTP/")) { // a new response after a redirect: keep only the last
    transfer->response.headers.clear();
    return bytes;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos)
    return bytes;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
    value.remove_prefix(1);
  transfer->response.headers.emplace_back(line.substr(0, colon), value);
  return bytes;
}

struct EasyDeleter {
  void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

bool hasNoLineBreak(const std::string &text) {
  return text.find_first_of("\r\n", 0) == std::string::npos && text.find('\0') == std::string::npos;
}

} // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto &[key, value] : headers)
    if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0)
      return value;
  return std::nullopt;
}

std::optional<HttpResponse> CurlFetcher::fetch(const HttpRequest &request, std::string *error) {
  auto fail = [&](std::string description) -> std::optional<HttpResponse> {
    if (error)
      *error = std::move(description);
    return std::nullopt;
  };
  if (!request.url.starts_with("https://"))
    return fail("only HTTPS addresses are allowed");
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle)
    return fail("the HTTP client could not be started");
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto &[name, value] : request.headers) {
    // A value with a line break would add headers of its own.
    if (!hasNoLineBreak(name) || !hasNoLineBreak(value))
      return fail("invalid request header");
    const std::string line = name + ": " + value;
    curl_slist *extended = curl_slist_append(headers.get(), line.c_str());
    if (!extended)
      return fail("out of memory");
    headers.release();
    headers.reset(extended);
  }

  Transfer transfer;
  transfer.bodyCap = bodyCap_;
  CURL *curl = handle.get();
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutSeconds * 1000));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  if (!caFile_.empty())
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile_.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);

  const CURLcode result = curl_easy_perform(curl);
  if (transfer.bodyTooLarge)
    return fail("the response is larger than " + std::to_string(bodyCap_) + " bytes");
  if (result != CURLE_OK)
    return fail(curl_easy_strerror(result));
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  return std::move(transfer.response);
}

} // namespace baylark
