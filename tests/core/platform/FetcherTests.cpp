/*
 * Checks the HTTPS client against a real server on the loopback address, and its behaviour when
 * the client library cannot be loaded. Each fixture test has its own server: a certificate is
 * made, a forked script listens, and its port is read from a file. get() then sends one request
 * that accepts this certificate, leaving any failure text in `error`. When the server cannot be
 * set up, these tests are skipped, not failed. The loading test needs no server, as its requests
 * end before any connection.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/Fetcher.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

using namespace baylark;
using bltest::TempDir;

namespace {

// In a forked child: becomes the program, or exits with 127 when it cannot start.
[[noreturn]] void execute(std::vector<std::string> arguments) {
  // Holds pointers into the strings of `arguments`, which must therefore stay unchanged until
  // exec. The list has to end with a null pointer.
  std::vector<char *> argv;
  for (std::string &argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

// Runs a program to its end; true when it exited with 0.
bool run(std::vector<std::string> arguments) {
  const pid_t pid = ::fork();
  if (pid == 0)
    execute(std::move(arguments));
  int status = 0;
  // pid is tested first: after a failed fork it is -1, and waitpid(-1) would wait for any child. A
  // program ended by a signal counts as failed too.
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// A local HTTPS server with a certificate for 127.0.0.1 made for this test alone.
class LocalHttpsServer {
public:
  LocalHttpsServer() {
    // The address is an IP, so the certificate names it as an IP entry for the host check to
    // match. -nodes leaves the key unencrypted, so nothing asks for a passphrase.
    ok_ = run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
               "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
               dir_ / "key.pem", "-out", certificate()});
    if (!ok_)
      return;
    pid_ = ::fork();
    // The child leaves through exec or _exit, so it never runs the destructors of objects it
    // shares a copy of with the parent.
    if (pid_ == 0) {
      const std::string script = std::string(BL_TEST_SOURCE_DIR) + "/LocalHttpsServer.py";
      execute({"python3", script, certificate(), dir_ / "key.pem", dir_ / "port"});
    }
    // Polls for the port the server writes once it listens; bounded, not a timing assertion.
    for (int i = 0; i < 500 && !pathExists(dir_ / "port"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // After at most 500 waits of 20 ms, about 10 s, a script that never wrote its port leaves ok_
    // false.
    ok_ = pathExists(dir_ / "port");
    if (ok_)
      port_ = bltest::readFile(dir_ / "port");
  }
  ~LocalHttpsServer() {
    // Without a server pid_ is still -1, and kill(-1) would signal every process the user may
    // signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return ok_; }
  std::string certificate() const { return dir_ / "cert.pem"; }
  std::string url(const std::string &path) const { return "https://127.0.0.1:" + port_ + path; }

private:
  // Destroyed after the destructor's body has ended the server, so the key and certificate outlast
  // it.
  TempDir dir_;
  pid_t pid_ = -1;
  bool ok_ = false;
  std::string port_;
};

} // namespace

// gtest makes a new object for each test, so every test gets its own server and port.
class CurlFetcherTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!server.ok())
      GTEST_SKIP() << "openssl and python3 are needed for the local HTTPS server";
  }
  std::optional<HttpResponse> get(const std::string &path, size_t cap = CurlFetcher::defaultBodyCap,
                                  HeaderList headers = {}) {
    CurlFetcher fetcher(cap, server.certificate());
    // Cleared so that text from an earlier request in the same test cannot pass for this one's.
    error.clear();
    return fetcher.fetch({server.url(path), std::move(headers), 20}, &error);
  }
  LocalHttpsServer server;
  std::string error;
};

TEST_F(CurlFetcherTest, GetsBodyStatusAndHeadersAndSendsItsHeaders) {
  const auto response = get("/ok", CurlFetcher::defaultBodyCap, {{"X-Test", "abc"}});
  ASSERT_TRUE(response) << error;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "hello");
  EXPECT_EQ(response->header("x-echo"), "abc");
  EXPECT_EQ(get("/missing")->status, 404); // a status is an answer, not an error
}

TEST_F(CurlFetcherTest, BodyBeyondTheCapFailsAndTheCapItselfPasses) {
  const auto atCap = get("/big?n=1000", 1000);
  ASSERT_TRUE(atCap) << error;
  // The cap is inclusive: 1000 bytes of 1000 pass whole. The larger body below fails outright and
  // is not cut to fit.
  EXPECT_EQ(atCap->body.size(), 1000u);
  EXPECT_FALSE(get("/big?n=5000", 1000));
  EXPECT_EQ(error, "the response is larger than 1000 bytes");
}

TEST_F(CurlFetcherTest, RedirectsAreFollowedOnlyToHttps) {
  const auto followed = get("/to-https");
  ASSERT_TRUE(followed) << error;
  EXPECT_EQ(followed->body, "hello");
  EXPECT_FALSE(get("/to-http"));
  EXPECT_FALSE(error.empty());
}

TEST_F(CurlFetcherTest, HeaderWithALineBreakIsRefusedBeforeAnyRequest) {
  // A line break in a value or a name could start a second header. The NUL case needs the explicit
  // length 3, or the string would end after "a".
  for (const auto &header : HeaderList{{"X-Test", "a\r\nX-Injected: 1"},
                                       {"X-Test\nX", "a"},
                                       {"X-Test", std::string("a\0b", 3)}}) {
    EXPECT_FALSE(get("/ok", CurlFetcher::defaultBodyCap, {header}));
    EXPECT_EQ(error, "invalid request header");
  }
}

TEST_F(CurlFetcherTest, PlainHttpAndUntrustedServersAreRefused) {
  std::string message;
  EXPECT_FALSE(CurlFetcher().fetch({"http://127.0.0.1:1/ok", {}, 5}, &message));
  // This exact text shows that the scheme was refused, not that connecting to port 1 failed.
  EXPECT_EQ(message, "only HTTPS addresses are allowed");
  // Without our certificate authority the local server is not trusted.
  EXPECT_FALSE(CurlFetcher().fetch({server.url("/ok"), {}, 20}, &message));
  EXPECT_FALSE(message.empty());
}

TEST(CurlFetcherLoading, AClientThatCannotBeLoadedFailsEveryRequestWithTheReason) {
  struct Case {
    const char *label, *library, *reason;
  };
  // The second library loads but lacks the client's functions, so finding a library is not enough:
  // its symbols are checked too.
  for (const Case &c : {
           Case{"missing", "libbaylark-no-such-curl.so.4",
                "the HTTP client could not be loaded: libbaylark-no-such-curl.so.4: cannot open "
                "shared object file"},
           Case{"not libcurl", "libc.so.6",
                "the HTTP client could not be loaded: libc.so.6 has no curl_global_init"},
       }) {
    CurlFetcher fetcher(CurlFetcher::defaultBodyCap, {}, c.library);
    for (int attempt = 0; attempt < 2; ++attempt) { // a failed load is not remembered as a success
      std::string error;
      EXPECT_FALSE(fetcher.fetch({"https://127.0.0.1:1/ok", {}, 1}, &error)) << c.label;
      // Only the start is compared, since the system's loader may add its own wording after it.
      EXPECT_TRUE(error.starts_with(c.reason)) << c.label << ": " << error;
    }
    // What is refused before any request is refused without the library too.
    std::string error;
    EXPECT_FALSE(fetcher.fetch({"http://127.0.0.1:1/ok", {}, 1}, &error));
    EXPECT_EQ(error, "only HTTPS addresses are allowed") << c.label;
    EXPECT_FALSE(fetcher.fetch({"https://127.0.0.1:1/ok", {{"X-Test", "a\nb"}}, 1}, &error));
    EXPECT_EQ(error, "invalid request header") << c.label;
  }
}
