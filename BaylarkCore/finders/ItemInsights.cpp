/*
 * Turns a path into a friendlier name, a subtitle and a last-used time. compute() picks a source
 * by the shape of the path string alone: a simulator's property list, an emulator folder's file
 * times, an application record or the folder name itself. Property lists go through tokenize() and
 * then PlistParser, and a failure in either leaves the insight empty. insight() wraps compute() in
 * a cache shared between threads, and the lock guards just that map.
 */
#include "ItemInsights.h"

#include <cstdlib>
#include <map>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "IsoDate.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/XmlText.h"

#include "TextSplit.h"

namespace baylark {
namespace {

// The first variable that is set and not empty wins, so LC_ALL overrides the other two. The value
// is cut at its first separator: "fr_CA.UTF-8" gives "fr". "C" stays "C", which has no entry in
// the text table and therefore shows English.
std::string messageLanguage() {
  for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char *value = std::getenv(name); value && *value) {
      const std::string locale = value;
      return locale.substr(0, locale.find_first_of("_.@-"));
    }
  return "en";
}

// The core's own texts: English is the key and the fallback.
std::string localized(const std::string &english, const std::string &language) {
  static const std::map<std::pair<std::string, std::string>, std::string> table = {
      {{"fr", "Android emulator"}, "Émulateur Android"},
      {{"fr", "Simulator runtime"}, "Runtime du simulateur"},
  };
  const auto found = table.find({language, english});
  return found == table.end() ? english : found->second;
}

// The scalar values of a top-level XML property-list dictionary; nested containers are skipped.
struct PlistScalar {
  std::string type; // "string", "date", "integer", "real", "true", "false", "data" or "container"
  std::string text;
};
using PlistDictionary = std::map<std::string, PlistScalar>;

// One tag, with the raw text that stood between it and the tag before it. A closing tag thus
// carries its element's content: "<key>name</key>" gives an opening "key", then a closing "key"
// whose textBefore is "name".
struct XmlToken {
  std::string name;
  bool closing = false;
  bool selfClosing = false;
  std::string textBefore;
};

// Does no nesting checks; PlistParser pairs the tags. A tag or comment that never ends makes the
// whole result empty rather than a partial list.
std::optional<std::vector<XmlToken>> tokenize(std::string_view xml) {
  std::vector<XmlToken> tokens;
  size_t textStart = 0;
  for (size_t at = xml.find('<'); at != std::string_view::npos; at = xml.find('<', textStart)) {
    const std::string_view text = xml.substr(textStart, at - textStart);
    // Comments and processing instructions have their own terminators because a plain ">" may
    // occur inside them.
    std::string_view terminator = ">";
    if (xml.substr(at, 4) == "<!--")
      terminator = "-->";
    else if (xml.substr(at, 2) == "<?")
      terminator = "?>";
    const size_t end = xml.find(terminator, at);
    if (end == std::string_view::npos)
      return std::nullopt;
    textStart = end + terminator.size();
    // Comments, the DOCTYPE and the XML declaration produce no token. Reading at + 1 stays in
    // range because a terminator was found after the "<".
    if (xml[at + 1] == '!' || xml[at + 1] == '?')
      continue;
    std::string_view inner = xml.substr(at + 1, end - at - 1);
    XmlToken token;
    token.textBefore = std::string(text);
    if (!inner.empty() && inner[0] == '/') {
      token.closing = true;
      inner.remove_prefix(1);
    }
    if (!inner.empty() && inner.back() == '/') {
      token.selfClosing = true;
      inner.remove_suffix(1);
    }
    // Attributes are dropped: "plist version=..." becomes "plist", the name topDictionary() looks
    // for.
    token.name = std::string(inner.substr(0, inner.find_first_of(" \t\r\n")));
    tokens.push_back(std::move(token));
  }
  return tokens;
}

// Recursive descent over the tokens with one forward-moving cursor, next_, so an object can parse
// its tokens once.
class PlistParser {
public:
  explicit PlistParser(std::vector<XmlToken> tokens) : tokens_(std::move(tokens)) {}

  std::optional<PlistDictionary> topDictionary() {
    while (next_ < tokens_.size() && tokens_[next_].name != "plist")
      ++next_;
    // Steps from "plist" to the tag after it, which must open a dictionary. When no "plist" was
    // found the cursor is already at the end, and the same test rejects it.
    if (++next_ >= tokens_.size() || tokens_[next_].name != "dict" || tokens_[next_].closing)
      return std::nullopt;
    PlistDictionary dictionary;
    if (!value(&dictionary))
      return std::nullopt;
    return dictionary;
  }

private:
  // Reads the value starting at the current token; a dictionary's scalars go to *into.
  std::optional<PlistScalar> value(PlistDictionary *into = nullptr) {
    if (next_ >= tokens_.size() || tokens_[next_].closing)
      return std::nullopt;
    // Advancing the cursor here leaves the reference valid, since tokens_ is not changed during
    // parsing.
    const XmlToken &open = tokens_[next_++];
    if (open.selfClosing)
      return PlistScalar{open.name, ""};
    if (open.name == "dict" || open.name == "array") {
      for (;;) {
        if (next_ >= tokens_.size())
          return std::nullopt;
        if (tokens_[next_].closing) {
          if (tokens_[next_++].name != open.name)
            return std::nullopt;
          return PlistScalar{"container", ""};
        }
        std::string key;
        // Dictionary members come in pairs, a "key" element and then its value, and both are read
        // by this same function. Array elements have no key.
        if (open.name == "dict") {
          const auto keyValue = value();
          if (!keyValue || keyValue->type != "key")
            return std::nullopt;
          key = keyValue->text;
        }
        // No target is passed down, so the members of a nested container are parsed to move the
        // cursor past them and then discarded. The container itself is stored with type
        // "container". A repeated key keeps its last value.
        const auto member = value();
        if (!member)
          return std::nullopt;
        if (into)
          (*into)[key] = *member;
      }
    }
    // A scalar must be closed at once by its own tag, whose textBefore is the content. Entities
    // are decoded here, after the markup has been split, so a decoded "<" cannot be taken for a
    // tag.
    if (next_ >= tokens_.size() || !tokens_[next_].closing || tokens_[next_].name != open.name)
      return std::nullopt;
    return PlistScalar{open.name, decodeXmlEntities(tokens_[next_++].textBefore)};
  }

  std::vector<XmlToken> tokens_;
  size_t next_ = 0;
};

// XML property lists only: a binary one does not parse.
std::optional<PlistDictionary> readPropertyList(const std::string &file) {
  const auto content = readWholeFile(file);
  if (!content)
    return std::nullopt;
  auto tokens = tokenize(*content);
  if (!tokens)
    return std::nullopt;
  return PlistParser(std::move(*tokens)).topDictionary();
}

// "com.apple.CoreSimulator.SimRuntime.watchOS-10-2-1" → "watchOS 10.2.1".
std::string runtimeName(const std::string &identifier) {
  // Without a dot, rfind gives npos, and npos + 1 wraps to 0, which keeps the whole identifier.
  std::string text = identifier.substr(identifier.rfind('.') + 1);
  text = replaceAll(text, "-", " ");
  // The first space separates name from version and must survive the next replacement, so a
  // section sign holds its place: "watchOS 10 2 1" becomes "watchOS§10 2 1", then
  // "watchOS§10.2.1", then "watchOS 10.2.1".
  if (const size_t space = text.find(' '); space != std::string::npos)
    text = text.substr(0, space) + "\u00A7" + text.substr(space + 1);
  text = replaceAll(text, " ", ".");
  return replaceAll(text, "\u00A7", " ");
}

// Each field is filled on its own, so a missing key or one of another type leaves just that field
// unset.
ItemInsight simulatorDevice(const std::string &path) {
  const auto plist = readPropertyList(path + "/device.plist");
  if (!plist)
    return {};
  ItemInsight insight;
  if (auto name = plist->find("name"); name != plist->end() && name->second.type == "string")
    insight.displayName = name->second.text;
  if (auto runtime = plist->find("runtime");
      runtime != plist->end() && runtime->second.type == "string")
    insight.subtitle = runtimeName(runtime->second.text);
  if (auto used = plist->find("lastUsedAt"); used != plist->end() && used->second.type == "date")
    insight.lastUsed = parseIsoDate(used->second.text);
  return insight;
}

// The caller must have checked that the path ends in ".avd", because the suffix is cut by length.
// "Pixel_6.avd" becomes "Pixel 6".
ItemInsight androidEmulator(const std::string &path, const std::string &language) {
  ItemInsight insight;
  std::string name = lastPathComponent(path);
  name.resize(name.size() - std::string_view(".avd").size());
  insight.displayName = replaceAll(name, "_", " ");
  insight.subtitle = localized("Android emulator", language);
  for (const char *item : {"config.ini", "hardware-qemu.ini", "snapshots", "userdata-qemu.img"}) {
    struct stat st;
    if (::stat((path + "/" + item).c_str(), &st) != 0)
      continue;
    // Keeps the newest modification time among the items that exist; if none can be examined,
    // lastUsed stays unset.
    if (!insight.lastUsed || st.st_mtim.tv_sec > *insight.lastUsed)
      insight.lastUsed = st.st_mtim.tv_sec;
  }
  return insight;
}

// Applications: AppImages, app folders in an Applications folder, Flatpak app folders and
// ".app" bundles copied in from elsewhere.
bool isApplication(const std::string &path, const std::string &parent) {
  return path.ends_with(".app") || path.ends_with(".AppImage") ||
         parent.ends_with("/flatpak/app") || parent.ends_with("/Applications");
}

} // namespace

ItemInsights::ItemInsights()
    : ItemInsights(std::make_shared<DesktopEntryMetadata>(), messageLanguage()) {}

// The metadata pointer may be null; compute() then gives applications an empty insight.
ItemInsights::ItemInsights(std::shared_ptr<const ApplicationMetadata> applications,
                           std::string language)
    : applications_(std::move(applications)), language_(std::move(language)) {}

ItemInsight ItemInsights::insight(const std::string &path) {
  {
    std::lock_guard guard(lock_);
    if (auto found = cache_.find(path); found != cache_.end())
      return found->second;
  }
  // The lock is released during the disk work so that a slow path does not hold up others. Two
  // threads may compute the same path at once; each returns its own result and the later store
  // stays. Empty insights are cached too.
  ItemInsight computed = compute(path);
  std::lock_guard guard(lock_);
  cache_[path] = computed;
  return computed;
}

ItemInsight ItemInsights::compute(const std::string &path) const {
  // The order of the tests matters: an ".avd" folder inside an Applications folder is treated as
  // an emulator, not as an application. A path without a slash has an empty parent.
  const size_t slash = path.rfind('/');
  const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
  if (parent.ends_with("/CoreSimulator/Devices"))
    return simulatorDevice(path);
  if (path.ends_with(".avd"))
    return androidEmulator(path, language_);
  if (isApplication(path, parent)) {
    const auto record = applications_ ? applications_->record(path) : std::nullopt;
    if (!record)
      return {};
    return ItemInsight{record->displayName, std::nullopt, record->lastUsed};
  }
  if (parent.ends_with("/CoreSimulator/Volumes"))
    return ItemInsight{replaceAll(lastPathComponent(path), "_", " "),
                       localized("Simulator runtime", language_), std::nullopt};
  return {};
}

} // namespace baylark
