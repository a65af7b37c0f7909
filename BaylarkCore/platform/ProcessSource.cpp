#include "platform/ProcessSource.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"

namespace baylark {
namespace {

std::optional<int32_t> parseNumber(std::string_view text) {
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

// The kernel marks the link of an unlinked file with this suffix.
std::string withoutDeletedMark(std::string path) {
  constexpr std::string_view mark = " (deleted)";
  if (path.size() > mark.size() && path.ends_with(mark))
    path.resize(path.size() - mark.size());
  return path;
}

std::string readLink(const std::string &path) {
  std::string buffer(4096, '\0');
  const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
  if (length <= 0)
    return {};
  buffer.resize(static_cast<size_t>(length));
  return buffer;
}

} // namespace

LinuxProcessSource::LinuxProcessSource(std::string procRoot) : procRoot_(std::move(procRoot)) {}

std::vector<int32_t> LinuxProcessSource::allProcessIDs() const {
  std::vector<int32_t> pids;
  const UniqueDir proc = openFolder(procRoot_);
  if (!proc.get())
    return pids;
  while (const dirent *entry = ::readdir(proc.get())) {
    const auto pid = parseNumber(entry->d_name);
    if (pid && *pid >= 1)
      pids.push_back(*pid);
  }
  return pids;
}

ProcessSource::Listing
LinuxProcessSource::listDescriptors(int32_t pid, std::vector<DescriptorFacts> &out) const {
  out.clear();
  const UniqueDir fds = openFolder(procRoot_ + "/" + std::to_string(pid) + "/fd");
  if (!fds.get())
    return errno == ENOENT || errno == ESRCH ? Listing::ended : Listing::refused;
  const int dirFd = ::dirfd(fds.get());
  while (true) {
    // Only readdir's own errno tells whether the process ended; a descriptor's failed stat
    // must not leak into it.
    errno = 0;
    const dirent *entry = ::readdir(fds.get());
    if (!entry)
      break;
    const auto fd = parseNumber(entry->d_name);
    if (!fd)
      continue;
    // stat through the link reaches the open file itself, also after its last name is gone.
    struct stat facts;
    if (::fstatat(dirFd, entry->d_name, &facts, 0) != 0)
      continue; // closed meanwhile, or not readable: skip this descriptor
    out.push_back({*fd, static_cast<uint64_t>(facts.st_nlink), facts.st_mode,
                   static_cast<int64_t>(facts.st_dev), static_cast<uint64_t>(facts.st_ino),
                   static_cast<int64_t>(facts.st_blocks), static_cast<int64_t>(facts.st_size)});
  }
  if (errno == ESRCH || errno == ENOENT) {
    out.clear();
    return Listing::ended;
  }
  std::sort(out.begin(), out.end(),
            [](const DescriptorFacts &a, const DescriptorFacts &b) { return a.fd < b.fd; });
  return Listing::listed;
}

std::string LinuxProcessSource::descriptorPath(int32_t pid, int32_t fd) const {
  return withoutDeletedMark(
      readLink(procRoot_ + "/" + std::to_string(pid) + "/fd/" + std::to_string(fd)));
}

ProcessFacts LinuxProcessSource::facts(int32_t pid) const {
  const std::string base = procRoot_ + "/" + std::to_string(pid);
  ProcessFacts result;
  result.executablePath = withoutDeletedMark(readLink(base + "/exe"));
  if (auto comm = readWholeFile(base + "/comm")) {
    while (!comm->empty() && comm->back() == '\n')
      comm->pop_back();
    result.shortName = std::move(*comm);
  }
  if (const auto status = readWholeFile(base + "/status")) {
    // "Uid:\treal\teffective\tsaved\tfs"
    const size_t line = status->find("\nUid:");
    if (line != std::string::npos) {
      const char *cursor = status->data() + line + 5;
      const char *end = status->data() + status->size();
      uint32_t values[2] = {0, 0};
      bool ok = true;
      for (uint32_t &value : values) {
        while (cursor < end && (*cursor == ' ' || *cursor == '\t'))
          ++cursor;
        const auto [next, error] = std::from_chars(cursor, end, value);
        ok = ok && error == std::errc();
        cursor = next;
      }
      if (ok) {
        result.realUid = values[0];
        result.uid = values[1];
      }
    }
  }
  return result;
}

std::string LinuxProcessSource::flatpakAppID(int32_t pid) const {
  const auto info = readWholeFile(procRoot_ + "/" + std::to_string(pid) + "/root/.flatpak-info");
  if (!info)
    return {};
  bool inApplication = false;
  for (size_t start = 0; start < info->size();) {
    const size_t end = std::min(info->find('\n', start), info->size());
    const std::string_view line(info->data() + start, end - start);
    start = end + 1;
    if (line.starts_with("["))
      inApplication = line == "[Application]";
    else if (inApplication && line.starts_with("name="))
      return std::string(line.substr(5));
  }
  return {};
}

std::map<std::string, std::string>
ProcessSource::environmentValues(int32_t pid, const std::vector<std::string> &names) const {
  std::map<std::string, std::string> values;
  for (const std::string &name : names)
    if (auto value = environmentValue(pid, name))
      values.emplace(name, std::move(*value));
  return values;
}

std::optional<std::string> LinuxProcessSource::environmentValue(int32_t pid,
                                                                const std::string &name) const {
  auto values = environmentValues(pid, {name});
  if (values.empty())
    return std::nullopt;
  return std::move(values.begin()->second);
}

std::map<std::string, std::string>
LinuxProcessSource::environmentValues(int32_t pid, const std::vector<std::string> &names) const {
  std::map<std::string, std::string> values;
  const auto environment = readWholeFile(procRoot_ + "/" + std::to_string(pid) + "/environ");
  if (!environment)
    return values;
  for (size_t start = 0; start < environment->size() && values.size() < names.size();) {
    const size_t end = std::min(environment->find('\0', start), environment->size());
    const std::string_view variable(environment->data() + start, end - start);
    start = end + 1;
    const size_t equals = variable.find('=');
    if (equals == std::string_view::npos || equals == 0)
      continue;
    const std::string_view name = variable.substr(0, equals);
    // The first of a name counts, as getenv takes it.
    if (std::find(names.begin(), names.end(), name) != names.end())
      values.emplace(std::string(name), std::string(variable.substr(equals + 1)));
  }
  return values;
}

} // namespace baylark
