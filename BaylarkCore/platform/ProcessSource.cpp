/*
 * Reads what processes hold and who they are from a proc tree, and gathers from it the files in
 * use by others. Each query reads the tree anew and a process may end between two of them, so the
 * listings tell an ended process from a refused one and the other lookups come back empty or with
 * defaults. heldElsewhere goes through the ProcessSource interface: it asks for the pids, then for
 * their descriptors and mapped files, and settles doubtful device numbers with keyInProcess.
 */
#include "platform/ProcessSource.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <tuple>
#include <unistd.h>

#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"

namespace baylark {
namespace {

// The whole text must be one number that fits: "12a", "" and "self" give nothing, which is how the
// directory loops below skip other entries.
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

// The next field of a /proc/PID/maps line; `at` moves past it and the blanks after it.
std::string_view nextField(std::string_view line, size_t &at) {
  // Without a further blank the field runs to the line's end, and later calls give empty fields,
  // so a short line fails when its numbers are parsed.
  const size_t end = std::min(line.find(' ', at), line.size());
  const std::string_view field = line.substr(at, end - at);
  at = end;
  while (at < line.size() && line[at] == ' ')
    ++at;
  return field;
}

// maps writes a line break in a name as "\012".
std::string unescapeLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Four characters become one: "a\012b" gives a, a line break and b. The loop's own step makes
    // up the fourth, and substr shortens itself near the end.
    if (text.substr(i, 4) == "\\012") {
      out.push_back('\n');
      i += 3;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// "major:minor" in hexadecimal.
std::optional<int64_t> parseDevice(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos)
    return std::nullopt;
  unsigned major = 0, minor = 0;
  const char *end = text.data() + text.size();
  const auto first = std::from_chars(text.data(), text.data() + colon, major, 16);
  const auto second = std::from_chars(text.data() + colon + 1, end, minor, 16);
  if (first.ec != std::errc() || second.ec != std::errc() || second.ptr != end)
    return std::nullopt;
  // "08:01" gives major 8 and minor 1, packed into 2049, the form st_dev has, so that the two can
  // be compared.
  return static_cast<int64_t>(makedev(major, minor));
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

// `out` holds entries only when the answer is `listed`, sorted by descriptor number; a process
// that ends halfway leaves it empty.
ProcessSource::Listing
LinuxProcessSource::listDescriptors(int32_t pid, std::vector<DescriptorFacts> &out) const {
  out.clear();
  const UniqueDir fds = openFolder(procRoot_ + "/" + std::to_string(pid) + "/fd");
  // A missing folder means the process is gone; another error, such as EACCES for another user's
  // process, means it may not be looked into.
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

// Empty when the link cannot be read. A pipe or socket gives its link text, such as "socket:[7]",
// so a result need not be a path.
std::string LinuxProcessSource::descriptorPath(int32_t pid, int32_t fd) const {
  return withoutDeletedMark(
      readLink(procRoot_ + "/" + std::to_string(pid) + "/fd/" + std::to_string(fd)));
}

ProcessSource::Listing LinuxProcessSource::listMappedFiles(int32_t pid,
                                                           std::vector<MappedFile> &out) const {
  out.clear();
  int error = 0;
  const auto maps = readWholeFile(procRoot_ + "/" + std::to_string(pid) + "/maps", &error);
  if (!maps)
    return error == ENOENT || error == ESRCH ? Listing::ended : Listing::refused;
  // The views point into *maps, which must stay unchanged while this set is in use.
  std::set<std::tuple<int64_t, uint64_t, std::string_view>> seen; // a file mapped many times
  for (size_t start = 0; start < maps->size();) {
    const size_t end = std::min(maps->find('\n', start), maps->size());
    const std::string_view line(maps->data() + start, end - start);
    start = end + 1;
    // "start-end perms offset major:minor inode   path"
    size_t at = 0;
    // Skips addresses, permissions and offset. "7f00-7f01 r-xp 0 08:01 42 /lib/x" then gives
    // device 2049, inode 42 and "/lib/x".
    nextField(line, at);
    nextField(line, at);
    nextField(line, at);
    const auto device = parseDevice(nextField(line, at));
    const std::string_view inodeText = nextField(line, at);
    uint64_t inode = 0;
    const auto parsed =
        std::from_chars(inodeText.data(), inodeText.data() + inodeText.size(), inode);
    // The rest of the line, not a field, since a name may contain blanks.
    const std::string_view path = line.substr(at);
    // Anonymous memory has inode 0; an unlinked file (" (deleted)") has no name left to act on.
    if (!device || parsed.ec != std::errc() || inode == 0 || !path.starts_with('/') ||
        path.ends_with(" (deleted)") || !seen.emplace(*device, inode, path).second)
      continue;
    out.push_back({*device, inode, unescapeLineBreaks(path)});
  }
  return Listing::listed;
}

std::optional<FileKey> LinuxProcessSource::keyInProcess(int32_t pid,
                                                        const std::string &path) const {
  struct stat facts {};
  // The "root" link leads through the process's own root and mounts, so the name means what it
  // means to that process. `path` must start with "/", as it is appended directly.
  const std::string inRoot = procRoot_ + "/" + std::to_string(pid) + "/root" + path;
  if (::fstatat(AT_FDCWD, inRoot.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0)
    return std::nullopt;
  return FileKey{static_cast<int64_t>(facts.st_dev), static_cast<uint64_t>(facts.st_ino)};
}

// Collects the regular files open in, and the files mapped by, processes other than this one,
// limited to `among` when given. A process whose listing is refused or has ended adds nothing, so
// a missing key does not prove the file unused.
std::set<FileKey> heldElsewhere(const ProcessSource &processes, const std::set<FileKey> *among) {
  const int32_t self = static_cast<int32_t>(::getpid());
  std::set<FileKey> held;
  std::set<uint64_t> inodes;
  if (among)
    for (const FileKey &key : *among)
      inodes.insert(key.inode);
  auto keep = [&](const FileKey &key) {
    if (!among || among->count(key))
      held.insert(key);
  };
  // Where maps names another device than stat (btrfs), the name tells the file: stat once per
  // name, for all processes.
  std::map<std::tuple<int64_t, uint64_t, std::string>, std::optional<FileKey>> resolved;
  std::vector<DescriptorFacts> descriptors;
  std::vector<MappedFile> mapped;
  for (const int32_t pid : processes.allProcessIDs()) {
    if (pid == self)
      continue;
    if (processes.listDescriptors(pid, descriptors) == ProcessSource::Listing::listed)
      for (const DescriptorFacts &d : descriptors)
        if (S_ISREG(d.mode))
          keep({d.device, d.inode});
    if (processes.listMappedFiles(pid, mapped) == ProcessSource::Listing::listed)
      for (const MappedFile &m : mapped) {
        // Only the inode is compared here, because maps may name a device other than the one in
        // `among`; this spares a stat for files nobody asked about.
        if (among && !inodes.count(m.inode))
          continue;
        // A block device's file system gives its files its own device; one without (major 0:
        // btrfs, tmpfs...) may give them others.
        keep({m.device, m.inode});
        if (::major(static_cast<dev_t>(m.device)) != 0)
          continue;
        // A new entry starts out empty and a failed lookup leaves it so; the name is not tried
        // again either way.
        auto [entry, made] = resolved.try_emplace({m.device, m.inode, m.path});
        if (made)
          entry->second = processes.keyInProcess(pid, m.path);
        // The name may lead to a newer file by now, so the inode from maps has to agree.
        if (entry->second && entry->second->inode == m.inode)
          keep(*entry->second);
      }
    // `keep` lets in only keys of `among`, so equal sizes mean all were found and the remaining
    // processes need no look.
    if (among && held.size() == among->size())
      break;
  }
  return held;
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
      // Both numbers or neither: 1000 followed by 0 sets realUid to 1000 and uid, the effective
      // one, to 0.
      if (ok) {
        result.realUid = values[0];
        result.uid = values[1];
      }
    }
  }
  return result;
}

// Scans the info file at the root the process sees. A "name=" line counts only under
// "[Application]"; a line starting with "[" switches that on or off. Empty when the file cannot be
// read or has no such line.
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

// Asks for one name at a time. LinuxProcessSource does the reverse, its environmentValue calling
// its environmentValues, and so needs its own version of this: with this one the two would call
// each other without end.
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

// Reads environ once for all names. It holds the environment the process started with, so later
// setenv calls do not show.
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
    // Splits at the first "=": "A=b=c" gives A the value "b=c".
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
