/*
 * Serves a few fixed HTTP answers on a unix socket from a background thread. The constructor binds
 * the socket and starts the thread, which accepts one connection at a time, notes its request line
 * under a lock and replies; the destructor ends the thread and removes the socket file. A test
 * checks `listening()` first, points its client at `host()` and reads `requests()` or `prunes()`
 * from its own thread.
 */
#pragma once
#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/FileSystem.h"

namespace bltest {

// A container engine of a test's own on a unix socket, enough for the docker client: it answers
// its ping and its info (with `dataRoot` as the data root) and, to a prune, empties its data root.
// Every request is noted; each connection gets one answer and is closed.
class StandInEngine {
public:
  StandInEngine(std::string socketPath, std::string dataRoot)
      : socketPath_(std::move(socketPath)), dataRoot_(std::move(dataRoot)) {
    listening_ = baylark::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and its last byte is never written, so the path stays
    // null-terminated.
    std::strncpy(address.sun_path, socketPath_.c_str(), sizeof address.sun_path - 1);
    // On failure the descriptor is dropped and no thread starts, which is how `listening()` turns
    // false.
    if (::bind(listening_.fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listening_.fd, 8) != 0)
      listening_ = baylark::UniqueFd();
    else
      serving_ = std::thread([this] { serve(); });
  }
  ~StandInEngine() {
    // Set before the join, or the loop in `serve()` would never end.
    stop_ = true;
    if (serving_.joinable())
      serving_.join();
    ::unlink(socketPath_.c_str());
  }
  StandInEngine(const StandInEngine &) = delete;
  StandInEngine &operator=(const StandInEngine &) = delete;

  bool listening() const { return listening_.fd >= 0; }
  std::string host() const { return "unix://" + socketPath_; }
  // Returns a copy made under the lock, as the serving thread may be appending.
  std::vector<std::string> requests() const {
    std::lock_guard lock(lock_);
    return requests_;
  }
  int prunes() const {
    int count = 0;
    for (const std::string &request : requests())
      count += request.find("/prune") != std::string::npos ? 1 : 0;
    return count;
  }

private:
  void serve() {
    while (!stop_) {
      pollfd waiting{listening_.fd, POLLIN, 0};
      // The wait ends after 20 ms without a client, so that `stop_` is read again.
      if (::poll(&waiting, 1, 20) <= 0)
        continue;
      // Closes at the end of each pass, which gives the client the end of the connection that the
      // header announces.
      const baylark::UniqueFd connection(::accept4(listening_.fd, nullptr, nullptr, SOCK_CLOEXEC));
      if (connection.fd >= 0)
        answer(connection.fd);
    }
  }

  void answer(int connection) {
    std::string request;
    char buffer[4096];
    // Reads up to the blank line that ends the headers; a request body is not waited for. A client
    // silent for 2 seconds, or gone, is neither noted nor answered.
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd readable{connection, POLLIN, 0};
      if (::poll(&readable, 1, 2000) <= 0)
        return;
      const ssize_t n = ::read(connection, buffer, sizeof buffer);
      if (n <= 0)
        return;
      request.append(buffer, static_cast<size_t>(n));
    }
    const std::string line = request.substr(0, request.find("\r\n"));
    {
      std::lock_guard lock(lock_);
      // Noted before the reply is sent, so a client that has its answer can count on finding the
      // request here.
      requests_.push_back(line);
    }
    std::string body = "{}";
    // Searched for within the line, since the docker client may put a version before the path, as
    // in /v1.43/info.
    if (line.find("/_ping") != std::string::npos) {
      body = "OK";
    } else if (line.find("/info") != std::string::npos) {
      body = R"({"ID":"stand-in","Name":"stand-in","ServerVersion":"24.0.0","OSType":"linux",)"
             R"("OperatingSystem":"stand-in","Architecture":"x86_64","Driver":"overlay2",)"
             R"("DockerRootDir":")" +
             dataRoot_ + "\"}";
    } else if (line.find("/prune") != std::string::npos) {
      // What a prune frees: all the engine keeps under its data root.
      std::error_code ignored;
      for (const auto &entry : std::filesystem::directory_iterator(dataRoot_, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
      body = R"({"ContainersDeleted":[],"ImagesDeleted":[],"NetworksDeleted":[],)"
             R"("CachesDeleted":[],"SpaceReclaimed":0})";
    }
    // A HEAD reply carries no body but still states its length, 2 for the "OK" of a ping.
    const std::string head = line.starts_with("HEAD ") ? std::string() : body;
    const std::string response =
        "HTTP/1.1 200 OK\r\nApi-Version: 1.43\r\nOstype: linux\r\nContent-Type: " +
        std::string(body == "OK" ? "text/plain" : "application/json") +
        "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
        head;
    baylark::writeAll(connection, response);
  }

  std::string socketPath_;
  std::string dataRoot_;
  baylark::UniqueFd listening_;
  std::atomic<bool> stop_{false};
  // Started in the constructor's body, when the lock and the list declared below it already exist.
  std::thread serving_;
  mutable std::mutex lock_;
  std::vector<std::string> requests_;
};

} // namespace bltest
