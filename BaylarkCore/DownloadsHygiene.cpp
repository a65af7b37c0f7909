/*
 * Looks through the direct children of one folder in a scan tree for files that seem to have
 * served their purpose. DownloadsHygiene::findings tries each file as a numbered copy, then as an
 * unpacked archive, then as an installer, and records the first match only. Installer names and
 * app names both go through normalizedStem, so their keys can be compared directly. Contents are
 * compared only for copies, and only after name and size agree. The findings come back largest
 * first.
 */
#include "DownloadsHygiene.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cwctype>
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>
#include <unordered_map>
#include <wctype.h>

#include "Text.h"

namespace baylark {
namespace {

struct KindFacts {
  std::string_view raw, english, french;
};
// Indexed by the numeric value of Kind, so the rows must stay in the enum's order.
constexpr KindFacts kindFacts[] = {
    {"installedInstaller", "Installers of apps you already installed",
     "Installeurs d'apps déjà installées"},
    {"extractedArchive", "Archives already extracted", "Archives déjà extraites"},
    {"duplicateDownload", "Downloaded twice", "Téléchargés deux fois"},
};

constexpr size_t blockSize = 1'048'576;

// Owns its descriptor from construction to destruction. Copying is disabled because two owners
// would close the same descriptor twice.
class ReadFile {
public:
  explicit ReadFile(const std::string &path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ >= 0)
      ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  ~ReadFile() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  ReadFile(const ReadFile &) = delete;
  ReadFile &operator=(const ReadFile &) = delete;
  bool isOpen() const { return fd_ >= 0; }
  // Fills the buffer up to its size; the count read, or nothing on a read error.
  std::optional<size_t> readBlock(std::vector<char> &buffer) {
    size_t filled = 0;
    // One read may return less than was asked for. Filling the whole buffer keeps the blocks of
    // two files aligned, and a short count then means the end of the file.
    while (filled < buffer.size()) {
      const ssize_t n = ::read(fd_, buffer.data() + filled, buffer.size() - filled);
      if (n == 0)
        break;
      if (n < 0) {
        // A signal interrupted the call before any data arrived, so it is simply repeated.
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

// The name without its extension ("a.b.c" gives "a.b"; a leading dot is no extension).
std::string_view withoutExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0)
    return name;
  return name.substr(0, dot);
}

// Removes a second extension only for tar: "tool.tar.gz" gives "tool", while "a.b.zip" gives
// "a.b".
std::string_view withoutArchiveExtensions(std::string_view name) {
  std::string_view stem = withoutExtension(name);
  if (stem.ends_with(".tar"))
    stem = withoutExtension(stem);
  return stem;
}

std::u32string decodeUtf8(std::string_view text) {
  std::u32string result;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const int length = c < 0x80         ? 1
                       : (c >> 5) == 6  ? 2
                       : (c >> 4) == 14 ? 3
                       : (c >> 3) == 30 ? 4
                                        : 0;
    // An invalid first byte, or a sequence cut off by the end of the text, becomes one replacement
    // character. Moving on by a single byte guarantees progress.
    if (length == 0 || i + length > text.size()) {
      result.push_back(U'\uFFFD');
      ++i;
      continue;
    }
    // The mask keeps the payload bits of the first byte, and each following byte adds six. For C3
    // A9, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 gives 0xE9, the letter é.
    char32_t code = length == 1 ? c : c & (0x7F >> length);
    for (int k = 1; k < length; ++k)
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    result.push_back(code);
    i += length;
  }
  return result;
}

// The reverse of decodeUtf8: the size of the code point picks one to four bytes, so 0xE9 becomes
// C3 A9 again.
void appendUtf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Unicode letter tests and lower-casing through glibc's C.UTF-8 tables, without touching the
// process locale; ASCII only where that locale is missing.
locale_t unicodeLocale() {
  // Created on first use and kept for the life of the process. It is null when the locale is
  // missing, which both callers check.
  static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}
char32_t lowerCase(char32_t c) {
  if (c < 0x80)
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
  return unicodeLocale()
             ? static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), unicodeLocale()))
             : c;
}
bool isLetter(char32_t c) {
  if (c < 0x80)
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return unicodeLocale() && ::iswalpha_l(static_cast<wint_t>(c), unicodeLocale());
}
// Only ASCII digits count, so digits of other scripts do not start a version.
bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }

// Where "[-_ .]*v?\d" first matches, or the end.
size_t versionStart(const std::u32string &text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Looks ahead from i past separators and an optional "v". Returning i makes the cut take those
    // along: "foo-v1.2" gives 3, the position of the dash. Only a lower-case "v" is recognised, so
    // the text must be lowered first.
    size_t j = i;
    while (j < text.size() &&
           (text[j] == '-' || text[j] == '_' || text[j] == ' ' || text[j] == '.'))
      ++j;
    if (j < text.size() && text[j] == 'v')
      ++j;
    if (j < text.size() && isDigit(text[j]))
      return i;
  }
  return text.size();
}

// Steps after the extension is gone: lower case, cut at a version, letters only, no fillers.
std::string normalizedStem(std::string_view stem) {
  // "Foo_Setup-1.2" is lowered, cut to "foo_setup", reduced to "foosetup" and ends as "foo". With
  // "foo-arm64" the cut falls before the 6, which leaves "arm" for the filler step.
  std::u32string text = decodeUtf8(stem);
  for (char32_t &c : text)
    c = lowerCase(c);
  // Must come before the letters-only step, which would remove the digits and separators that mark
  // a version. A name that starts with a digit is cut to nothing and gives an empty key.
  text.resize(versionStart(text));
  std::string letters;
  for (char32_t c : text)
    if (isLetter(c))
      appendUtf8(letters, c);
  // Fillers are removed wherever they occur, even inside a longer word. App names take the same
  // step, so both sides lose the same letters.
  for (std::string_view filler : {"universal", "macos", "arm", "setup", "installer"}) {
    for (size_t at = letters.find(filler); at != std::string::npos; at = letters.find(filler, at))
      letters.erase(at, filler.size());
  }
  return letters;
}

// The earlier name of a numbered copy: " (n)" with an optional last extension at the very end.
std::optional<std::string> earlierName(const std::string &name, const std::string &extension) {
  // The shortest match, " (1)", is four characters long. Scanning backwards from the bracket needs
  // at least one digit, then an opening bracket and a space.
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
  // Tries the end of the whole name first, as in "report (2)", then the part before the last dot.
  // In "report (2).pdf" the dot is at 10 and the number starts at 6, giving "report" plus ".pdf".
  // "a (1).tar.gz" has no match, because ".tar" stands between the number and the last dot.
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

struct AppPair {
  std::string displayName;
  std::string key;
};

// The display name loses only its suffix and keeps case and version; the key is for matching
// alone. A name that is nothing but a suffix stays as it is.
AppPair applicationPair(std::string_view name) {
  std::string_view stem = name;
  for (std::string_view suffix : {".app", ".desktop"})
    if (stem.size() > suffix.size() && stem.ends_with(suffix))
      stem.remove_suffix(suffix.size());
  return {std::string(stem), normalizedStem(stem)};
}

} // namespace

std::string_view DownloadsHygiene::rawValue(Kind kind) {
  return kindFacts[static_cast<int>(kind)].raw;
}
LocalizedText DownloadsHygiene::localizedTitle(Kind kind) {
  const KindFacts &facts = kindFacts[static_cast<int>(kind)];
  return {{"en", std::string(facts.english)}, {"fr", std::string(facts.french)}};
}
std::optional<DownloadsHygiene::Kind> DownloadsHygiene::fromRawValue(std::string_view text) {
  for (Kind kind : allCases)
    if (rawValue(kind) == text)
      return kind;
  return std::nullopt;
}

const std::set<std::string> &DownloadsHygiene::archiveExtensions() {
  static const std::set<std::string> set = {"zip", "tar", "gz", "tgz", "bz2", "xz", "7z", "rar"};
  return set;
}
const std::set<std::string> &DownloadsHygiene::candidateInstallerExtensions() {
  static const std::set<std::string> set = {"dmg", "pkg", "mpkg",     "zip",       "xip",
                                            "deb", "rpm", "appimage", "flatpakref"};
  return set;
}
// The candidates without zip. Since a zip can hold anything, findings accepts it only on an exact
// key, while these may also match by prefix.
const std::set<std::string> &DownloadsHygiene::installerExtensions() {
  static const std::set<std::string> set = {"dmg", "pkg", "mpkg",     "xip",
                                            "deb", "rpm", "appimage", "flatpakref"};
  return set;
}

// The extension goes first, or its letters would end up in the key: "Foo.dmg" would give "foodmg"
// instead of "foo".
std::string DownloadsHygiene::normalizedName(std::string_view name) {
  return normalizedStem(withoutArchiveExtensions(name));
}

// A file that cannot be opened or read counts as different, so an error does not turn into a
// duplicate.
bool DownloadsHygiene::sameContents(const std::string &first, const std::string &second) {
  ReadFile a(first), b(second);
  if (!a.isOpen() || !b.isOpen())
    return false;
  std::vector<char> blockA(blockSize), blockB(blockSize);
  for (;;) {
    const auto countA = a.readBlock(blockA);
    const auto countB = b.readBlock(blockB);
    // Both blocks are filled as far as possible, so unequal counts mean files of different length.
    if (!countA || !countB || *countA != *countB)
      return false;
    // Both files ended together with every earlier block equal. Two empty files arrive here at
    // once and count as the same.
    if (*countA == 0)
      return true;
    if (!std::equal(blockA.begin(), blockA.begin() + *countA, blockB.begin()))
      return false;
  }
}

std::vector<DownloadsHygiene::Finding>
DownloadsHygiene::findings(const ScanTree &tree, int downloads,
                           const std::vector<std::string> &installedApps,
                           const SameContents &sameContents) {
  std::vector<AppPair> apps;
  for (const std::string &name : installedApps) {
    AppPair pair = applicationPair(name);
    // Keys of one or two letters say too little to identify an app, and an empty key would be a
    // prefix of every name.
    if (text::characterCount(pair.key) >= 3)
      apps.push_back(std::move(pair));
  }
  const ScanTree::IndexRange children = tree.childRange(downloads);
  std::unordered_map<std::string, int> byName;
  // emplace keeps the first child if a name occurs twice.
  for (int child : children)
    byName.emplace(tree.name(child), child);

  std::vector<Finding> result;
  for (int child : children) {
    if (tree.isDirectory(child))
      continue;
    const std::string name = tree.name(child);
    const std::string extension = tree.fileExtension(child);
    const ScanTree::Node node = tree.node(child);

    if (const auto earlier = earlierName(name, extension)) {
      const auto it = byName.find(*earlier);
      // The cheap checks come first, because comparing contents may mean reading both files in
      // full.
      if (it != byName.end() && it->second != child && !tree.isDirectory(it->second) &&
          tree.node(it->second).logical == node.logical &&
          sameContents(tree.path(it->second), tree.path(child))) {
        result.push_back({child, Kind::duplicateDownload, *earlier});
        continue;
      }
    }
    if (archiveExtensions().count(extension)) {
      const std::string stem(withoutArchiveExtensions(name));
      const auto it = byName.find(stem);
      if (it != byName.end() && tree.isDirectory(it->second)) {
        // Half the archive, rounded up, is compared with the folder: a 101-byte archive gives 51,
        // so a folder of 51 bytes passes and one of 50 does not. When the test fails, a zip can
        // still be matched as an installer below.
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
      for (const AppPair &app : apps) {
        // Equal keys match for every candidate. The prefix test works both ways but needs an app
        // key of at least five characters: "foobar" matches "FooBarPro-2.dmg" and also "foo.dmg",
        // whereas an app key of "text" has to match exactly.
        const bool matches =
            app.key == key || (strict && text::characterCount(app.key) > 4 &&
                               (app.key.starts_with(key) || key.starts_with(app.key)));
        if (matches) {
          // The first matching app in the caller's order gives the name, and the loop stops so
          // that a file is listed once.
          result.push_back({child, Kind::installedInstaller, app.displayName});
          break;
        }
      }
    }
  }
  // The stable sort leaves files of equal size in the order the folder lists them.
  std::stable_sort(result.begin(), result.end(), [&](const Finding &a, const Finding &b) {
    return tree.size(a.node) > tree.size(b.node);
  });
  return result;
}

} // namespace baylark
