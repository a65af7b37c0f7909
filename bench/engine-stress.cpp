// The engines' swaps against a user at work, run by hand as root on loop volumes (see
// engine-stress.sh). HOME and XDG_DATA_HOME must point at a scratch folder: the runs keep their
// swap records there.
//   engine-stress editor MODE FOLDER RUNS [--no-in-use-check]
//     each run: fresh files in FOLDER/editorN, one run of MODE (the clone engine's in-use check
//     on, unless asked; off, every file the viewer holds is swapped and put back) while an
//     editor saves random files every 0.5 to 3 ms (a new file renamed over the name, a rewrite in
//     place, an appended line, or as vim does: the file moved aside, a new one written, the old
//     one removed), and a viewer holds random files open 20 to 100 ms each; then every file must
//     hold the editor's last save at its name. A last save found at another name is hidden, one
//     found nowhere lost; a temporary file no record names is hidden without a word. What the
//     next run's settle tells is counted.
//   engine-stress kill MODE FOLDER KILLS MAXPAUSE_MS
//     a writer appends numbered lines to a third of the files (holding each open up to 10 ms)
//     while KILLS runs of MODE (the in-use check off), each over fresh files in FOLDER/kN, are
//     killed with SIGKILL after a random pause; then a run to its end and one more after the
//     writer stopped. Every file must hold its bytes and every line written, in order, and no
//     temporary file nor record may stay.
// MODE: clone-swap (a volume that refuses to share in place), clone-inplace, compress-swap,
// compress-inplace, decompress. Prints one line per run and the totals.
#include "core/Compression/CompressVolume.h"

#include "CloneAnalysis.h"
#include "CloneReplace.h"
#include "CompressOne.h"
#include "CompressionRun.h"
#include "Sha256.h"
#include "SwapNames.h"
#include "SwapRecords.h"
#include "SwapSettle.h"
#include "platform/CloneSystem.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace Clone = baylark::CloneDedupe;
namespace Compression = baylark::TransparentCompression;

enum class Mode { cloneSwap, cloneInPlace, compressSwap, compressInPlace, decompress };

std::optional<Mode> modeOf(const std::string &name) {
  const std::map<std::string, Mode> names{{"clone-swap", Mode::cloneSwap},
                                          {"clone-inplace", Mode::cloneInPlace},
                                          {"compress-swap", Mode::compressSwap},
                                          {"compress-inplace", Mode::compressInPlace},
                                          {"decompress", Mode::decompress}};
  const auto found = names.find(name);
  return found == names.end() ? std::nullopt : std::optional(found->second);
}

bool isClone(Mode mode) { return mode == Mode::cloneSwap || mode == Mode::cloneInPlace; }

// A volume that refuses to share in place, so that every duplicate is swapped.
class RefusingSystem : public baylark::CloneSystem {
public:
  std::vector<DedupeAnswer> dedupe(int, const std::vector<int> &destinations, uint64_t) override {
    return std::vector<DedupeAnswer>(destinations.size(), {EOPNOTSUPP, false, 0});
  }
};

std::string readAll(const std::string &path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return bytes;
  char buffer[1 << 16];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return bytes;
}

bool writeAllTo(int fd, const std::string &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void writeNew(const std::string &path, const std::string &bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || !writeAllTo(fd, bytes)) {
    std::perror(path.c_str());
    std::exit(1);
  }
  ::close(fd);
}

std::vector<std::string> namesIn(const std::string &folder) {
  return baylark::listFolder(folder).value_or(std::vector<std::string>{});
}

bool isTemporary(const std::string &name) {
  return baylark::swapLedger::isCloneName(name) || baylark::swapLedger::isCompressionName(name);
}

int temporariesIn(const std::string &folder) {
  const auto names = namesIn(folder);
  return static_cast<int>(std::count_if(names.begin(), names.end(), isTemporary));
}

int records() {
  int count = 0;
  for (const auto &name : namesIn(baylark::swapLedger::folder()))
    count += name.ends_with(".json");
  return count;
}

// The files of a run and what each holds: clone modes `count` groups of 4 equal files of 1.2 MB
// (above the engine's least size), compression modes `count` files of 1 MiB of text.
std::map<std::string, std::string> makeFiles(const std::string &folder, Mode mode, int count) {
  ::mkdir(folder.c_str(), 0755);
  std::map<std::string, std::string> files;
  for (int i = 0; i < count; ++i) {
    if (isClone(mode)) {
      const std::string bytes = bltest::randomBytes(1200000 + i * 4096, 11 + i);
      for (int copy = 0; copy < 4; ++copy)
        files[folder + "/g" + std::to_string(i) + "c" + std::to_string(copy)] = bytes;
    } else {
      files[folder + "/f" + std::to_string(i) + ".txt"] = bltest::compressibleText(1 << 20, i);
    }
  }
  for (const auto &[path, bytes] : files)
    writeNew(path, bytes);
  ::sync();
  return files;
}

// What one run of the engine said, counted by its words.
using Words = std::map<std::string, int>;

void count(Words &words, const std::string &status, const std::string &reason,
           const std::string &message) {
  std::string key = status;
  if (!reason.empty())
    key += " " + reason;
  if (!message.empty()) {
    // Paths are left out, so that like counts with like.
    std::string text;
    for (size_t at = 0; at < message.size();) {
      const bool path = message[at] == '/' && (at == 0 || message[at - 1] == ' ');
      const size_t end = std::min(message.find(' ', at), message.size());
      text += path ? "PATH" : message.substr(at, end - at);
      if (end < message.size())
        text += ' ';
      at = end + 1;
    }
    key += ": " + text;
  }
  ++words[key];
}

std::vector<std::string> pathsOf(const std::map<std::string, std::string> &files) {
  std::vector<std::string> paths;
  for (const auto &[path, bytes] : files)
    paths.push_back(path);
  return paths;
}

// One run of the engine over `files`, its notices taken as the application takes them.
struct Engine {
  Mode mode;
  std::vector<Clone::DuplicateGroup> groups; // clone modes: the analysis before the run
  std::vector<std::string> paths;

  void analyse(const std::string &folder, const std::map<std::string, std::string> &files) {
    paths = pathsOf(files);
    if (isClone(mode))
      groups = Clone::scan({folder}).groups;
    if (mode == Mode::decompress)
      Compression::runOnPaths(paths, 0, {}, {});
  }

  void run(bool checkInUse, Words *words) const {
    const auto never = [] { return false; };
    if (isClone(mode)) {
      static RefusingSystem refusing;
      baylark::CloneSystem &system = mode == Mode::cloneSwap
                                         ? static_cast<baylark::CloneSystem &>(refusing)
                                         : baylark::liveCloneSystem();
      const auto result = Clone::replace(groups, checkInUse, never, {}, system);
      baylark::swapLedger::markTold(result.leftovers);
      if (words)
        for (const auto &outcome : result.outcomes)
          count(*words, Clone::rawValue(outcome.status),
                outcome.reason ? Clone::rawValue(*outcome.reason) : "",
                outcome.message.value_or(""));
      return;
    }
    Compression::CompressionResult result;
    if (mode == Mode::compressSwap) {
      auto services = Compression::RunServices::system();
      services.compressOne = [](const Compression::Item &item, int64_t index, Compression::Mode how,
                                const Compression::Context &context,
                                Compression::VolumeCache &volumes,
                                const Compression::Hooks &hooks) {
        return Compression::compressOne(item, index, how, context, volumes, hooks);
      };
      std::vector<Compression::Item> items;
      for (const auto &path : paths)
        items.push_back({path, std::nullopt});
      result =
          Compression::performRun(Compression::Mode::compress, items, 0, never, {}, {}, services);
    } else if (mode == Mode::compressInPlace) {
      result = Compression::runOnPaths(paths, 0, never, {});
    } else {
      result = Compression::decompressOnPaths(paths, never, {});
    }
    baylark::swapLedger::markTold(result.leftovers);
    if (words)
      for (const auto &file : result.files)
        count(*words, std::string(Compression::rawValue(file.outcome)),
              file.reason ? std::string(Compression::rawValue(*file.reason)) : "",
              file.message.value_or(""));
  }
};

// A child that works until told to stop through a pipe it watches, and reports on another once
// stopped; start() returns once the child said it is ready.
struct Child {
  pid_t pid = -1;
  int stop = -1, report = -1;

  // `body(stopped, ready)` returns the report.
  template <class Body> static Child start(Body body) {
    int stopPipe[2], reportPipe[2];
    if (::pipe(stopPipe) != 0 || ::pipe(reportPipe) != 0)
      std::exit(1);
    Child child;
    child.pid = ::fork();
    if (child.pid == 0) {
      // Only its own pipes: another child's end held here would keep that child from stopping.
      for (int fd = 3; fd < 1024; ++fd)
        if (fd != stopPipe[0] && fd != reportPipe[1])
          ::close(fd);
      ::fcntl(stopPipe[0], F_SETFL, O_NONBLOCK);
      const std::string said = body(
          [fd = stopPipe[0]] {
            char c;
            return ::read(fd, &c, 1) == 0;
          },
          [fd = reportPipe[1]] { writeAllTo(fd, "r"); });
      writeAllTo(reportPipe[1], said);
      ::_exit(0);
    }
    ::close(stopPipe[0]);
    ::close(reportPipe[1]);
    child.stop = stopPipe[1];
    child.report = reportPipe[0];
    char ready = 0;
    if (::read(child.report, &ready, 1) != 1 || ready != 'r')
      std::exit(1);
    return child;
  }

  std::string finish() {
    ::close(stop);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(report, buffer, sizeof buffer)) > 0;)
      said.append(buffer, static_cast<size_t>(n));
    ::close(report);
    ::waitpid(pid, nullptr, 0);
    return said;
  }
};

std::string hexDigest(const std::string &bytes) {
  baylark::Sha256Hasher hasher;
  hasher.update(bytes.data(), bytes.size());
  return baylark::hexText(hasher.digest());
}

// Saves random files of `model` until stopped; reports the digest of every save as
// "S\tsha256\n", then of each saved file's last save and its number of saves as
// "L\tpath\tsha256\tsaves\n".
std::string editor(std::map<std::string, std::string> model, const std::function<bool()> &stopped,
                   const std::function<void()> &ready, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::string> paths = pathsOf(model);
  std::map<std::string, int> saves;
  std::string every; // the digest of every save
  int sequence = 0;
  ready();
  while (!stopped()) {
    std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 2500));
    const std::string &path = paths[random() % paths.size()];
    std::string &bytes = model[path];
    const int how = static_cast<int>(random() % 4);
    const std::string mark = "save " + std::to_string(++sequence) + "\n";
    if (how == 2) { // an appended line
      const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (fd < 0 || !writeAllTo(fd, mark))
        continue;
      ::close(fd);
      bytes += mark;
    } else {
      const std::string saved = bytes.substr(0, bytes.find("\nedited ")) + "\nedited " + mark;
      if (how == 0) { // a new file renamed over the name
        writeNew(path + ".edit-tmp", saved);
        if (::rename((path + ".edit-tmp").c_str(), path.c_str()) != 0)
          continue;
      } else if (how == 1) { // rewritten in place
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0 || !writeAllTo(fd, saved))
          continue;
        ::close(fd);
      } else { // as vim does
        if (::rename(path.c_str(), (path + "~").c_str()) != 0)
          continue;
        writeNew(path, saved);
        ::unlink((path + "~").c_str());
      }
      bytes = saved;
    }
    ++saves[path];
    every += "S\t" + hexDigest(bytes) + "\n";
  }
  std::string report = every;
  for (const auto &[path, count] : saves)
    report += "L\t" + path + "\t" + hexDigest(model[path]) + "\t" + std::to_string(count) + "\n";
  return report;
}

// The temporary files records name, by path.
std::set<std::string> recordedTemporaries() {
  std::set<std::string> named;
  const std::string folder = baylark::swapLedger::folder();
  for (const auto &name : namesIn(folder))
    if (const auto entry = baylark::swapLedger::entryFrom(readAll(folder + "/" + name)))
      named.insert(entry->swap.folder + "/" + entry->swap.temporaryName);
  return named;
}

// The temporary files in a folder: how many, how many hold one of the user's saves (an older
// save kept beside a newer one at the name is recorded and told), and how many no record names.
struct Leftovers {
  int files = 0, saves = 0, unrecorded = 0;
  static Leftovers in(const std::string &folder, const std::set<std::string> &saveDigests) {
    Leftovers left;
    const auto named = recordedTemporaries();
    for (const auto &name : namesIn(folder)) {
      if (!isTemporary(name))
        continue;
      ++left.files;
      left.saves += saveDigests.count(hexDigest(readAll(folder + "/" + name))) > 0;
      left.unrecorded += named.count(folder + "/" + name) == 0;
    }
    return left;
  }
  Leftovers &operator+=(const Leftovers &other) {
    files += other.files;
    saves += other.saves;
    unrecorded += other.unrecorded;
    return *this;
  }
};

// Holds random files open for 20 to 100 ms each, one after another, as a viewer or `tail -f`
// does, until stopped.
std::string viewer(const std::vector<std::string> &paths, const std::function<bool()> &stopped,
                   const std::function<void()> &ready, unsigned seed) {
  std::mt19937 random(seed);
  ready();
  while (!stopped()) {
    const int fd = ::open(paths[random() % paths.size()].c_str(), O_RDONLY | O_CLOEXEC);
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 80));
    if (fd >= 0)
      ::close(fd);
  }
  return {};
}

struct EditorTotals {
  int runs = 0, saves = 0, savedFiles = 0, lastHidden = 0, lastLost = 0, changed = 0;
  int notices = 0;
  Leftovers afterRun, afterNext;
  Words words;
};

int editorRuns(Mode mode, const std::string &root, int runs, bool checkInUse) {
  EditorTotals totals;
  for (int run = 0; run < runs; ++run) {
    const std::string folder = root + "/editor" + std::to_string(run);
    const auto files = makeFiles(folder, mode, isClone(mode) ? 10 : 24);
    Engine engine{mode, {}, {}};
    engine.analyse(folder, files);
    Child writer =
        Child::start([&](const std::function<bool()> &stopped, const std::function<void()> &ready) {
          return editor(files, stopped, ready, 1000 + static_cast<unsigned>(run));
        });
    Child holder =
        Child::start([&](const std::function<bool()> &stopped, const std::function<void()> &ready) {
          return viewer(engine.paths, stopped, ready, 2000 + static_cast<unsigned>(run));
        });
    Words words;
    engine.run(checkInUse, &words);
    const std::string report = writer.finish();
    holder.finish();
    // What each name must hold: the editor's last save, else the file as it was made.
    std::map<std::string, std::pair<std::string, int>> last;
    std::set<std::string> saveDigests;
    for (size_t at = 0, end; (end = report.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = report.substr(at, end - at);
      if (line.starts_with("S\t")) {
        saveDigests.insert(line.substr(2));
        continue;
      }
      const size_t tab = line.find('\t', 2), tab2 = line.find('\t', tab + 1);
      last[line.substr(2, tab - 2)] = {line.substr(tab + 1, tab2 - tab - 1),
                                       std::stoi(line.substr(tab2 + 1))};
    }
    int lastHidden = 0, lastLost = 0, changed = 0, saves = 0;
    for (const auto &[path, bytes] : files) {
      const auto saved = last.find(path);
      const bool edited = saved != last.end();
      const std::string wanted = edited ? saved->second.first : hexDigest(bytes);
      saves += edited ? saved->second.second : 0;
      if (hexDigest(readAll(path)) == wanted)
        continue;
      bool found = false;
      for (const auto &name : namesIn(folder))
        found = found || hexDigest(readAll(folder + "/" + name)) == wanted;
      (!edited ? changed : found ? lastHidden : lastLost) += 1;
      std::printf("  %s: %s\n", path.c_str(),
                  !edited ? "changed"
                  : found ? "last save hidden"
                          : "last save lost");
    }
    const Leftovers afterRun = Leftovers::in(folder, saveDigests);
    // What the next run does first: settle what this one left.
    const auto leftovers = baylark::swapLedger::settleKilledRuns(
        isClone(mode) ? baylark::swapLedger::Engine::clone
                      : baylark::swapLedger::Engine::compression,
        engine.paths, static_cast<double>(::time(nullptr)));
    totals.notices += static_cast<int>(leftovers.size());
    baylark::swapLedger::markTold(leftovers);
    const Leftovers afterNext = Leftovers::in(folder, saveDigests);
    std::printf("editor run %d: %d saves of %zu files; last saves hidden %d, lost %d; changed "
                "%d; temporary files %d (holding a save %d, unrecorded %d), after the next run %d "
                "(holding a save %d, unrecorded %d); told %zu\n",
                run, saves, last.size(), lastHidden, lastLost, changed, afterRun.files,
                afterRun.saves, afterRun.unrecorded, afterNext.files, afterNext.saves,
                afterNext.unrecorded, leftovers.size());
    std::fflush(stdout);
    totals.runs++;
    totals.saves += saves;
    totals.savedFiles += static_cast<int>(last.size());
    totals.lastHidden += lastHidden;
    totals.lastLost += lastLost;
    totals.changed += changed;
    totals.afterRun += afterRun;
    totals.afterNext += afterNext;
    for (const auto &[key, n] : words)
      totals.words[key] += n;
  }
  std::printf("editor totals: %d runs, %d saves; last saves hidden %d, lost %d; changed %d; "
              "temporary files left %d (holding a save %d, unrecorded %d), after the next runs %d "
              "(holding a save %d, unrecorded %d); told %d\n",
              totals.runs, totals.saves, totals.lastHidden, totals.lastLost, totals.changed,
              totals.afterRun.files, totals.afterRun.saves, totals.afterRun.unrecorded,
              totals.afterNext.files, totals.afterNext.saves, totals.afterNext.unrecorded,
              totals.notices);
  for (const auto &[key, n] : totals.words)
    std::printf("  %6d  %s\n", n, key.c_str());
  // An original kept beside a save made after the exchange stays, recorded and told: no fault.
  return totals.lastHidden + totals.lastLost + totals.changed + totals.afterRun.unrecorded > 0 ? 1
                                                                                               : 0;
}

// Appends numbered lines to random files of FOLDER's subfolders, those whose name `mine` takes,
// each held open up to 10 ms first, until stopped; reports each line with its file as
// "path\tline\n".
std::string lineWriter(const std::string &root,
                       const std::function<bool(const std::string &)> &mine,
                       const std::function<bool()> &stopped, const std::function<void()> &ready) {
  std::mt19937 random(77);
  std::string report;
  ready();
  for (int sequence = 1; !stopped(); ++sequence) {
    std::vector<std::string> paths;
    for (const auto &folder : namesIn(root))
      for (const auto &name : namesIn(root + "/" + folder))
        if (mine(name))
          paths.push_back(root + "/" + folder + "/" + name);
    if (paths.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    const std::string &path = paths[random() % paths.size()];
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
      continue;
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 10000));
    const std::string line = "writer line " + std::to_string(sequence) + "\n";
    if (writeAllTo(fd, line))
      report += path + "\t" + line;
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::microseconds(1000 + random() % 2000));
  }
  return report;
}

// A third of the files: those written to.
bool writtenTo(const std::string &name) {
  return (name == "g0c1" || name == "g1c0" || name == "g2c3" || name == "f0.txt" ||
          name == "f3.txt" || name == "f6.txt");
}

int killRuns(Mode mode, const std::string &root, int kills, int maximumPause) {
  const std::string log = root + "/settled.log";
  std::map<std::string, std::string> files;
  Child writer =
      Child::start([&](const std::function<bool()> &stopped, const std::function<void()> &ready) {
        return lineWriter(root, writtenTo, stopped, ready);
      });
  // Each run first settles what the one before left, and writes down what it did.
  const auto settleAndRun = [&](const Engine &engine, Words *words) {
    const auto leftovers = baylark::swapLedger::settleKilledRuns(
        isClone(mode) ? baylark::swapLedger::Engine::clone
                      : baylark::swapLedger::Engine::compression,
        engine.paths, static_cast<double>(::time(nullptr)));
    baylark::swapLedger::markTold(leftovers);
    std::string said;
    for (const auto &leftover : leftovers)
      said += std::string(leftover.fate == baylark::SwapLeftover::Fate::removed   ? "removed"
                          : leftover.fate == baylark::SwapLeftover::Fate::putBack ? "putBack"
                                                                                  : "kept") +
              "\t" + leftover.message.substr(0, leftover.message.find(" /")) + "\n";
    const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    writeAllTo(fd, said);
    ::close(fd);
    engine.run(false, words);
  };
  std::mt19937 random(39);
  int killedMidway = 0;
  Engine engine{mode, {}, {}};
  for (int kill = 0; kill <= kills; ++kill) {
    const std::string folder = root + "/k" + std::to_string(kill);
    const auto made = makeFiles(folder, mode, isClone(mode) ? 3 : 8);
    files.insert(made.begin(), made.end());
    engine = Engine{mode, {}, {}};
    engine.analyse(folder, made);
    if (kill == kills)
      break;
    const pid_t child = ::fork();
    if (child == 0) {
      settleAndRun(engine, nullptr);
      ::_exit(0);
    }
    std::this_thread::sleep_for(
        std::chrono::milliseconds(random() % static_cast<unsigned>(maximumPause + 1)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    killedMidway += WIFSIGNALED(status);
  }
  Words words;
  settleAndRun(engine, &words);
  const std::string report = writer.finish();
  settleAndRun(engine, &words);
  // Each file as made, then its lines in the order written.
  std::map<std::string, std::vector<std::string>> lines;
  int written = 0;
  for (size_t at = 0, end; (end = report.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = report.substr(at, end - at + 1);
    const size_t tab = line.find('\t');
    lines[line.substr(0, tab)].push_back(line.substr(tab + 1));
    ++written;
  }
  int kept = 0, filesWrong = 0, temporaries = 0;
  int64_t bytesLost = 0;
  for (const auto &[path, bytes] : files) {
    std::string expected = bytes;
    for (const auto &line : lines[path])
      expected += line;
    const std::string actual = readAll(path);
    for (const auto &line : lines[path])
      kept += actual.find(line) != std::string::npos;
    if (actual == expected)
      continue;
    ++filesWrong;
    size_t common = 0;
    while (common < actual.size() && common < expected.size() && actual[common] == expected[common])
      ++common;
    bytesLost += static_cast<int64_t>(expected.size() - common);
    std::printf("  %s: differs from byte %zu of %zu (now %zu bytes)\n", path.c_str(), common,
                expected.size(), actual.size());
  }
  for (int kill = 0; kill <= kills; ++kill)
    temporaries += temporariesIn(root + "/k" + std::to_string(kill));
  const int left = records();
  // An original left untouched beside a file written to after the exchange holds only the file's
  // state before the swap: it is told once and kept its days, by design.
  Words settled;
  int keptOriginals = 0;
  const std::string told = readAll(log);
  for (size_t at = 0, end; (end = told.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = told.substr(at, end - at);
    const bool keptOriginal = line.starts_with("kept\t") && line.ends_with(" holds");
    keptOriginals += keptOriginal;
    ++settled[keptOriginal ? "kept\tan original beside a file written since (told)" : line];
  }
  std::printf("kill %s: %d runs killed (%d before they ended), then 2 to the end; %zu files; "
              "writer lines %d of %d kept; files differing %d, bytes lost %lld; temporary files "
              "%d and records %d, of which %d originals kept as told\n",
              root.c_str(), kills, killedMidway, files.size(), kept, written, filesWrong,
              static_cast<long long>(bytesLost), temporaries, left, keptOriginals);
  for (const auto &[key, n] : settled)
    std::printf("  settled %4d  %s\n", n, key.c_str());
  for (const auto &[key, n] : words)
    std::printf("  last runs %4d  %s\n", n, key.c_str());
  return filesWrong > 0 || temporaries > keptOriginals || left > keptOriginals || kept != written
             ? 1
             : 0;
}

} // namespace

int main(int argc, char **argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  const auto mode = argc > 2 ? modeOf(argv[2]) : std::nullopt;
  const bool unchecked = argc == 6 && std::string(argv[5]) == "--no-in-use-check";
  if (!mode || (what == "editor" && argc != 5 && !unchecked) || (what == "kill" && argc != 6) ||
      (what != "editor" && what != "kill")) {
    std::fprintf(stderr,
                 "usage: %s editor MODE FOLDER RUNS [--no-in-use-check] | kill MODE FOLDER KILLS "
                 "MAXPAUSE_MS\n"
                 "MODE: clone-swap clone-inplace compress-swap compress-inplace decompress\n",
                 argv[0]);
    return 2;
  }
  if (what == "editor")
    return editorRuns(*mode, argv[3], std::stoi(argv[4]), !unchecked);
  return killRuns(*mode, argv[3], std::stoi(argv[4]), std::stoi(argv[5]));
}
