/*
 * Picks out files in one folder of a scanned tree that have done their work: a numbered copy of
 * another file, an archive lying beside the folder it was unpacked to, an installer of an app
 * already present. The tests run from cheap to costly: names, kinds and sizes come from the tree,
 * and file contents are compared last, through a callback that sameContents can serve as. App
 * names and file names go through the same normalization, which lets them be compared as plain
 * keys. A file yields at most one finding, with copies tested first, then archives, then
 * installers.
 */
#include "DownloadsHygiene.h"

#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "EnumTable.h"
#include "Text.h"
#include "Utf8.h"

namespace baylark {
namespace {

using Kind = DownloadsHygiene::Kind;
// The raw name, English title and French title of a kind sit in one row; rawValue, localizedTitle
// and fromRawValue all read this table, so a new Kind needs its row here.
constexpr EnumTable kindTable(std::to_array<EnumCase<Kind>>({
    {Kind::installedInstaller, "installedInstaller", "Installers of apps you already installed",
     "Installeurs d'apps déjà installées"},
    {Kind::extractedArchive, "extractedArchive", "Archives already extracted",
     "Archives déjà extraites"},
    {Kind::duplicateDownload, "duplicateDownload", "Downloaded twice", "Téléchargés deux fois"},
}));

constexpr size_t blockSize = 1'048'576;

// Owns one descriptor for the length of a comparison. A failed open and a file of the wrong type
// both end as fd_ == -1, so callers test isOpen() before reading.
class ReadFile {
public:
  // Only a regular file, never through a link at its name and never waiting on a FIFO.
  explicit ReadFile(const std::string &path)
      : fd_(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)) {
    struct stat st {};
    // The type is checked on the open descriptor, not on the path, so the file tested is the one
    // read even if the name is replaced meanwhile.
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(fd_);
      fd_ = -1;
    }
    if (fd_ < 0)
      return;
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  ~ReadFile() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  ReadFile(const ReadFile &) = delete;
  ReadFile &operator=(const ReadFile &) = delete;
  bool isOpen() const { return fd_ >= 0; }
  // Fills the buffer up to its size; the count read, or nothing on a read error.
  std::optional<size_t> readBlock(std::vector<char> &buffer) {
    size_t filled = 0;
    // read may return less than asked before the end of the file. Filling the whole buffer keeps
    // two files in step, so that differing counts mean differing lengths. A count of 0 means the
    // end was reached.
    while (filled < buffer.size()) {
      const ssize_t n = ::read(fd_, buffer.data() + filled, buffer.size() - filled);
      if (n == 0)
        break;
      if (n < 0) {
        if (errno == EINTR)
          continue;
        return std::nullopt;
      }
      filled += static_cast<size_t>(n);
    }
    return filled;
  }

private:
  int fd_;
};

// A second extension is dropped only when it is ".tar": "data.tar.gz" gives "data", while
// "notes.v2.zip" gives "notes.v2".
std::string_view withoutArchiveExtensions(std::string_view name) {
  std::string_view stem = withoutExtension(name);
  if (stem.ends_with(".tar"))
    stem = withoutExtension(stem);
  return stem;
}

// Where "[-_ .]*v?\d" first matches, or the end.
size_t versionStart(const std::u32string &text) {
  // The separators before the number belong to the match, so the cut leaves none behind: in
  // "tool-v2.1" it starts at index 4, the "-", and "tool" remains. A name starting with a digit
  // gives 0, hence an empty stem.
  for (size_t i = 0; i < text.size(); ++i) {
    size_t j = i;
    while (j < text.size() &&
           (text[j] == '-' || text[j] == '_' || text[j] == ' ' || text[j] == '.'))
      ++j;
    if (j < text.size() && text[j] == 'v')
      ++j;
    if (j < text.size() && text::isAsciiDigit(text[j]))
      return i;
  }
  return text.size();
}

// Steps after the extension is gone: lower case, cut at a version, letters only, no fillers.
std::string normalizedStem(std::string_view stem) {
  std::u32string text = decodeUtf8(stem);
  for (char32_t &c : text)
    c = text::lowercasedCodePoint(c);
  text.resize(versionStart(text));
  std::string letters;
  for (char32_t c : text)
    if (text::isLetter(c))
      appendUtf8(letters, c);
  // Fillers are matched after separators are gone, so "set-up" counts as "setup". The search
  // resumes where the erased text stood, and a filler may occur more than once.
  for (std::string_view filler : {"universal", "macos", "arm", "setup", "installer"}) {
    for (size_t at = letters.find(filler); at != std::string::npos; at = letters.find(filler, at))
      letters.erase(at, filler.size());
  }
  return letters;
}

// The earlier name of a numbered copy: " (n)" with an optional last extension at the very end.
std::optional<std::string> earlierName(const std::string &name, const std::string &extension) {
  // For "report (12).pdf" the first try at the end of the name fails on "f"; the second, with end
  // = 11 at the dot, steps back over "12" and returns 6, giving "report" + ".pdf". At least one
  // digit is required, and the shortest match, " (1)", needs 4 characters.
  auto numberedEnd = [&](size_t end) -> std::optional<size_t> {
    // " (" digits ")" ending right before `end`; its start.
    if (end < 4 || name[end - 1] != ')')
      return std::nullopt;
    size_t i = end - 1;
    size_t digits = 0;
    while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') {
      --i;
      ++digits;
    }
    if (digits == 0 || i < 2 || name[i - 1] != '(' || name[i - 2] != ' ')
      return std::nullopt;
    return i - 2;
  };
  std::optional<size_t> start = numberedEnd(name.size());
  if (!start) {
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot + 1 < name.size())
      start = numberedEnd(dot);
  }
  if (!start)
    return std::nullopt;
  return name.substr(0, *start) + (extension.empty() ? "" : "." + extension);
}

// An installed app: displayName is what a finding reports as its reason, key is what file names
// are compared with.
struct AppPair {
  std::string displayName;
  std::string key;
};

// Only the two bundle suffixes are removed, not just any extension, so "Node.js" keeps its ending
// and gets the key "nodejs". A name that is nothing but a suffix is left whole.
AppPair applicationPair(std::string_view name) {
  std::string_view stem = name;
  for (std::string_view suffix : {".app", ".desktop"})
    if (stem.size() > suffix.size() && stem.ends_with(suffix))
      stem.remove_suffix(suffix.size());
  return {std::string(stem), normalizedStem(stem)};
}

} // namespace

std::string_view DownloadsHygiene::rawValue(Kind kind) { return kindTable.rawValue(kind); }
LocalizedText DownloadsHygiene::localizedTitle(Kind kind) { return kindTable.label(kind); }
std::optional<DownloadsHygiene::Kind> DownloadsHygiene::fromRawValue(std::string_view text) {
  return kindTable.fromRawValue(text);
}

const std::set<std::string> &DownloadsHygiene::archiveExtensions() {
  static const std::set<std::string> set = {"zip", "tar", "gz", "tgz", "bz2", "xz", "7z", "rar"};
  return set;
}
// Zip is here and not in installerExtensions: a zip is considered as an installer, but only an
// exact key match counts for it.
const std::set<std::string> &DownloadsHygiene::candidateInstallerExtensions() {
  static const std::set<std::string> set = {"dmg", "pkg", "mpkg",     "zip",       "xip",
                                            "deb", "rpm", "appimage", "flatpakref"};
  return set;
}
const std::set<std::string> &DownloadsHygiene::installerExtensions() {
  static const std::set<std::string> set = {"dmg", "pkg", "mpkg",     "xip",
                                            "deb", "rpm", "appimage", "flatpakref"};
  return set;
}

std::string DownloadsHygiene::normalizedName(std::string_view name) {
  return normalizedStem(withoutArchiveExtensions(name));
}

bool DownloadsHygiene::sameContents(const std::string &first, const std::string &second) {
  return sameContentsUnless(first, second, [] { return false; });
}

bool DownloadsHygiene::sameContentsUnless(const std::string &first, const std::string &second,
                                          const CancelTest &stopped) {
  ReadFile a(first), b(second);
  if (!a.isOpen() || !b.isOpen())
    return false;
  std::vector<char> blockA(blockSize), blockB(blockSize);
  // Returns true only when both files end together with no block differing, so two empty files are
  // the same. Files of 2.5 MiB take four rounds: two full blocks, half a block, then the empty
  // read that proves the end.
  for (;;) {
    if (stopped())
      return false;
    const auto countA = a.readBlock(blockA);
    const auto countB = b.readBlock(blockB);
    if (!countA || !countB || *countA != *countB)
      return false;
    if (*countA == 0)
      return true;
    if (!std::equal(blockA.begin(), blockA.begin() + *countA, blockB.begin()))
      return false;
  }
}

namespace {

// Prefers the declared bundleName and falls back to name. No running apps are passed in, since
// only names are wanted.
std::vector<std::string> appNames(const AppLocations &locations) {
  std::vector<std::string> names;
  for (const InstalledApp &app : AppScanner::installedApps(locations, RunningApps{}, false))
    names.push_back(app.bundleName.value_or(app.name));
  return names;
}

} // namespace

std::vector<std::string> DownloadsHygiene::appBundleNames(const std::string &folder) {
  AppLocations locations;
  locations.folders = {{folder, AppFolderKind::desktop}};
  return appNames(locations);
}

std::vector<std::string> DownloadsHygiene::installedAppNames(const AppLocations &locations) {
  return appNames(locations);
}

std::vector<std::string> DownloadsHygiene::installedAppNames() {
  return installedAppNames(AppScanner::defaultLocations(paths::homeFolder()));
}

std::vector<DownloadsHygiene::Finding> DownloadsHygiene::findings(
    const ScanTree &tree, int downloads, const std::vector<std::string> &installedApps,
    const SameContents &sameContents, const std::set<std::string> &installedPrograms) {
  // Keys under 3 characters are dropped here and for files below: a short key would match by
  // chance, and an empty one is a prefix of any name.
  std::vector<AppPair> apps;
  for (const std::string &name : installedApps) {
    AppPair pair = applicationPair(name);
    if (text::characterCount(pair.key) >= 3)
      apps.push_back(std::move(pair));
  }
  const ScanTree::IndexRange children = tree.childRange(downloads);
  // Serves both lookups below, the earlier file of a copy and the folder of an archive.
  std::unordered_map<std::string, int> byName;
  for (int child : children)
    byName.emplace(tree.name(child), child);

  std::vector<Finding> result;
  const auto regularFile = [&](int node) {
    return ScanTree::kindFromRawValue(tree.raw(node).kind) == ScanTree::Kind::file;
  };
  const auto oneFile = [&](int a, int b) {
    const auto first = tree.identity(a), second = tree.identity(b);
    return first && second && first->device == second->device && first->inode == second->inode;
  };
  for (int child : children) {
    if (tree.isDirectory(child))
      continue;
    const std::string name = tree.name(child);
    const std::string extension = tree.fileExtension(child);
    const ScanTree::Node node = tree.node(child);

    // Equal logical size is required before sameContents runs, so most unrelated pairs cost no
    // reading. A numbered file that fails here goes on to the archive and installer tests.
    if (const auto earlier = earlierName(name, extension)) {
      const auto it = byName.find(*earlier);
      // Two regular files, not two names of one (a hard link): a link is never paired with its
      // own target, and a FIFO is never read.
      if (it != byName.end() && it->second != child && regularFile(child) &&
          regularFile(it->second) && !oneFile(child, it->second) &&
          tree.node(it->second).logical == node.logical &&
          sameContents(tree.path(it->second), tree.path(child))) {
        result.push_back({child, Kind::duplicateDownload, *earlier, it->second});
        continue;
      }
    }
    if (archiveExtensions().count(extension)) {
      const std::string stem(withoutArchiveExtensions(name));
      const auto it = byName.find(stem);
      if (it != byName.end() && tree.isDirectory(it->second)) {
        // The half is rounded up: with a folder of 100 bytes, an archive of 200 passes (100 <=
        // 100) and one of 201 does not (101 > 100). A folder of size 0 never matches.
        const ScanTree::Node folder = tree.node(it->second);
        // At most twice the folder's content, written so that no product can overflow.
        if (folder.size != 0 && node.logical / 2 + node.logical % 2 <= folder.logical) {
          result.push_back({child, Kind::extractedArchive, stem});
          continue;
        }
      }
    }
    if (candidateInstallerExtensions().count(extension)) {
      const std::string key = normalizedName(name);
      if (text::characterCount(key) < 3)
        continue;
      const bool strict = installerExtensions().count(extension) != 0;
      // The installed app's own program (an AppImage run from here): trashing it removes the app.
      const std::string path = tree.path(child);
      // Both spellings are tried because the set holds real paths and the tree may have reached
      // the folder through a link. If the path can't be resolved, it is used as it stands.
      if (installedPrograms.count(path) || installedPrograms.count(realPath(path).value_or(path)))
        continue;
      // Strict types also match by prefix, either way round, if the app's key has more than 4
      // characters: "firefox-120.dmg" gives "firefox" and matches "Firefox ESR" ("firefoxesr"). An
      // app called "Code" needs an exact match. The first matching app in the given order is the
      // one reported.
      for (const AppPair &app : apps) {
        const bool matches =
            app.key == key || (strict && text::characterCount(app.key) > 4 &&
                               (app.key.starts_with(key) || key.starts_with(app.key)));
        if (matches) {
          result.push_back({child, Kind::installedInstaller, app.displayName});
          break;
        }
      }
    }
  }
  // Stable, so findings of equal size keep the order of the folder's children.
  std::stable_sort(result.begin(), result.end(), [&](const Finding &a, const Finding &b) {
    return tree.size(a.node) > tree.size(b.node);
  });
  return result;
}

} // namespace baylark
