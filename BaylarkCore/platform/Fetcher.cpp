/*
 * Performs one HTTPS request with a libcurl that is loaded at run time. fetch checks the address
 * and headers first, so a refused request never loads the library, then gets the function table
 * from a cache shared by the process and guarded by a mutex. During the transfer two callbacks
 * fill a Transfer on fetch's stack, and the response is moved out of it at the end. Failures come
 * back as an empty result with a text.
 */
#include "platform/Fetcher.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <mutex>
#include <strings.h>
#include <type_traits>

namespace baylark {

namespace {

// Reaches both callbacks through their context pointer, so it must outlive easyPerform.
struct Transfer {
  HttpResponse response;
  size_t bodyCap = 0;
  bool bodyTooLarge = false;
};

size_t collectBody(char *data, size_t size, size_t count, void *context) {
  auto *transfer = static_cast<Transfer *>(context);
  const size_t bytes = size * count;
  // Checked before appending, so the body never grows past the cap; a body of exactly bodyCap
  // bytes is accepted.
  if (transfer->response.body.size() + bytes > transfer->bodyCap) {
    transfer->bodyTooLarge = true;
    return 0; // aborts the transfer
  }
  transfer->response.body.append(data, bytes);
  return bytes;
}

// libcurl passes one header line per call, without a terminating NUL, hence the view with an
// explicit length. Lines with no colon, such as the blank one that ends the headers, are skipped
// but still reported as consumed; any other count would abort the transfer.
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

// libcurl and the libraries it brings (TLS, Kerberos, LDAP, SSH ...) load with the first
// request, on the worker that makes it, so that a launch does not wait for them.
struct CurlLibrary {
  decltype(&curl_global_init) globalInit = nullptr;
  decltype(&curl_easy_init) easyInit = nullptr;
  decltype(&curl_easy_setopt) easySetopt = nullptr;
  decltype(&curl_easy_perform) easyPerform = nullptr;
  decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
  decltype(&curl_easy_strerror) easyStrerror = nullptr;
  decltype(&curl_easy_cleanup) easyCleanup = nullptr;
  decltype(&curl_slist_append) slistAppend = nullptr;
  decltype(&curl_slist_free_all) slistFreeAll = nullptr;
};

// The library of that name with every function bound and initialised, or nothing and why not.
std::optional<CurlLibrary> loadCurl(const std::string &name, std::string *error) {
  void *handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char *reason = ::dlerror();
    *error = "the HTTP client could not be loaded: " + std::string(reason ? reason : name);
    return std::nullopt;
  }
  CurlLibrary library;
  std::string missing;
  const auto bind = [&](auto &function, const char *symbol) {
    function =
        reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, symbol));
    // Only the first missing symbol is kept, for the error text.
    if (!function && missing.empty())
      missing = symbol;
  };
  bind(library.globalInit, "curl_global_init");
  bind(library.easyInit, "curl_easy_init");
  bind(library.easySetopt, "curl_easy_setopt");
  bind(library.easyPerform, "curl_easy_perform");
  bind(library.easyGetinfo, "curl_easy_getinfo");
  bind(library.easyStrerror, "curl_easy_strerror");
  bind(library.easyCleanup, "curl_easy_cleanup");
  bind(library.slistAppend, "curl_slist_append");
  bind(library.slistFreeAll, "curl_slist_free_all");
  if (!missing.empty()) {
    ::dlclose(handle);
    *error = "the HTTP client could not be loaded: " + name + " has no " + missing;
    return std::nullopt;
  }
  if (library.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    *error = "the HTTP client could not be started";
    return std::nullopt; // the handle stays: a library that ran its initialiser is not unloaded
  }
  return library;
}

// Loaded once per name for the process; a failed load is tried again at the next request.
const CurlLibrary *curlLibrary(const std::string &name, std::string *error) {
  static std::mutex mutex;
  static std::map<std::string, CurlLibrary, std::less<>> loaded;
  // Held during the load as well, so two first requests cannot initialise the library at once; the
  // second waits and finds the entry.
  const std::lock_guard lock(mutex);
  if (const auto found = loaded.find(name); found != loaded.end())
    return &found->second;
  std::optional<CurlLibrary> library = loadCurl(name, error);
  // The pointer stays valid without the lock, because map nodes do not move and no entry is
  // erased.
  return library ? &loaded.emplace(name, *library).first->second : nullptr;
}

// NUL is refused too: the header line goes to libcurl as a C string, which would end there.
bool hasNoLineBreak(const std::string &text) {
  return text.find_first_of("\r\n", 0) == std::string::npos && text.find('\0') == std::string::npos;
}

} // namespace

// Names match without regard to case, and the first match in order of arrival wins when a header
// is repeated.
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
  for (const auto &[name, value] : request.headers) {
    // A value with a line break would add headers of its own.
    if (!hasNoLineBreak(name) || !hasNoLineBreak(value))
      return fail("invalid request header");
  }
  std::string loadError;
  const CurlLibrary *api = curlLibrary(library_, &loadError);
  if (!api)
    return fail(std::move(loadError));

  const auto cleanup = [api](CURL *handle) { api->easyCleanup(handle); };
  std::unique_ptr<CURL, decltype(cleanup)> handle(api->easyInit(), cleanup);
  if (!handle)
    return fail("the HTTP client could not be started");
  const auto freeList = [api](curl_slist *list) { api->slistFreeAll(list); };
  std::unique_ptr<curl_slist, decltype(freeList)> headers(nullptr, freeList);
  for (const auto &[name, value] : request.headers) {
    const std::string line = name + ": " + value;
    curl_slist *extended = api->slistAppend(headers.get(), line.c_str());
    if (!extended)
      return fail("out of memory");
    // The extended list still begins with the old nodes, so ownership is released first; a reset
    // alone would free them while in use. On a failed append the old list is untouched and its
    // owner frees it.
    headers.release();
    headers.reset(extended);
  }

  Transfer transfer;
  transfer.bodyCap = bodyCap_;
  CURL *curl = handle.get();
  api->easySetopt(curl, CURLOPT_URL, request.url.c_str());
  api->easySetopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects need their own limit, as the check of the address above sees only the first one.
  api->easySetopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  api->easySetopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  api->easySetopt(curl, CURLOPT_MAXREDIRS, 5L);
  // Keeps libcurl from using signals for timeouts, which is unsuitable in a program with several
  // threads.
  api->easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Covers the whole transfer, redirects included; 2.5 seconds becomes 2500. The option call is
  // variadic, so the number must really be a long.
  api->easySetopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutSeconds * 1000));
  api->easySetopt(curl, CURLOPT_HTTPHEADER, headers.get());
  if (!caFile_.empty())
    api->easySetopt(curl, CURLOPT_CAINFO, caFile_.c_str());
  api->easySetopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
  api->easySetopt(curl, CURLOPT_WRITEDATA, &transfer);
  api->easySetopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
  api->easySetopt(curl, CURLOPT_HEADERDATA, &transfer);

  const CURLcode result = api->easyPerform(curl);
  // Tested before the result code, since the callback's abort would otherwise surface as libcurl's
  // general write error.
  if (transfer.bodyTooLarge)
    return fail("the response is larger than " + std::to_string(bodyCap_) + " bytes");
  if (result != CURLE_OK)
    return fail(api->easyStrerror(result));
  // A status such as 404 is still a response, not a failure; callers must look at the status
  // themselves.
  api->easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  return std::move(transfer.response);
}

} // namespace baylark
