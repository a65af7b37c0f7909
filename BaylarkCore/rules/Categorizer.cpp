/*
 * Sorts the nodes of a scan into storage categories and adds up the bytes of each. Two walks do
 * this: category() climbs from a node until one on the way decides, while totals() goes down from
 * a node and hands each folder's category on to what lies in it. They share the rule claims and
 * the extension table but use different lists of names, so they can disagree about one file. The
 * tree and the claims are fixed at construction and read without the lock; lock_ covers the two
 * caches, which the const methods fill as they go.
 */
#include "Categorizer.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "EnumTable.h"
#include "Text.h"

namespace baylark {

namespace {

using SC = StorageCategory;

using Category = StorageCategory;
// The second column is what to_json writes and from_json looks up, so changing a raw value makes
// JSON saved with the former one fail to decode.
constexpr EnumTable categories(std::to_array<EnumCase<Category>>({
    {Category::apps, "apps", "Applications", "Applications"},
    {Category::developer, "developer", "Developer", "Développeur"},
    {Category::ai, "ai", "AI Models", "Modèles IA"},
    {Category::media, "media", "Photos & Media", "Photos et médias"},
    {Category::documents, "documents", "Documents", "Documents"},
    {Category::games, "games", "Games & 3D", "Jeux et 3D"},
    {Category::system, "system", "System", "Système"},
    {Category::caches, "caches", "Caches & Leftovers", "Caches et restes"},
    {Category::other, "other", "Other", "Autres"},
}));

// Names are compared whole and with their case: "caches" does not match "Caches".
struct NameRule {
  std::vector<std::string_view> names;
  StorageCategory category;
};

// Decide a node by its exact name (Categorizer::category).
const std::array<NameRule, 6> nodeNameRules{{
    {{"Applications"}, SC::apps},
    {{"Caches", "Logs", "tmp", ".Trash", "DiagnosticReports"}, SC::caches},
    {{"Developer", ".gradle", ".npm", ".cargo", ".rustup", "node_modules", ".pub-cache", ".android",
      "Android"},
     SC::developer},
    {{".ollama", ".lmstudio", "huggingface", "ComfyUI"}, SC::ai},
    {{"Pictures", "Movies", "Music"}, SC::media},
    {{"Documents", "Desktop", "Downloads"}, SC::documents},
}};

// Decide a folder by its own name (Categorizer::folderCategory, totals).
const std::array<NameRule, 6> folderNameRules{{
    {{"Applications"}, SC::apps},
    {{"Caches", "Logs", ".Trash"}, SC::caches},
    {{"Developer", ".gradle", ".npm", ".cargo", ".rustup", ".pub-cache", ".android", "Android"},
     SC::developer},
    {{".ollama", ".lmstudio", "huggingface", "ComfyUI"}, SC::ai},
    {{"Pictures", "Movies", "Music"}, SC::media},
    {{"Documents", "Desktop", "Downloads"}, SC::documents},
}};

template <std::size_t N>
std::optional<StorageCategory> byName(const std::array<NameRule, N> &rules, std::string_view name) {
  for (const auto &rule : rules)
    for (std::string_view n : rule.names)
      if (n == name)
        return rule.category;
  return std::nullopt;
}

// The text after the last "." lower-cased; none without a dot or when the dot is first.
std::string nameExtension(std::string_view name) {
  const auto dot = name.rfind('.');
  // A leading dot marks a hidden name, not an extension: without this test a file named ".log"
  // would land in the caches. "notes.PDF" gives "pdf", and a name ending in a dot gives an empty
  // text, as one without a dot does.
  if (dot == std::string_view::npos || dot == 0)
    return {};
  return text::asciiLowercased(name.substr(dot + 1));
}

// The lookup is exact and the table's keys are lower-case, so the extension must arrive in lower
// case and without its dot.
std::optional<StorageCategory> byExtension(const std::string &ext) {
  if (ext.empty())
    return std::nullopt;
  const auto &table = Categorizer::extensionTable();
  const auto it = table.find(ext);
  if (it == table.end())
    return std::nullopt;
  return it->second;
}

} // namespace

std::string_view rawValue(StorageCategory category) { return categories.rawValue(category); }

std::optional<StorageCategory> storageCategoryFromRawValue(std::string_view raw) {
  return categories.fromRawValue(raw);
}

void to_json(nlohmann::json &json, StorageCategory category) { json = rawValue(category); }

// A value that is not a string already throws in get(). The target is assigned last, so it keeps
// its former value whenever decoding fails.
void from_json(const nlohmann::json &json, StorageCategory &category) {
  const auto decoded = storageCategoryFromRawValue(json.get<std::string>());
  if (!decoded)
    throw nlohmann::json::type_error::create(
        302, "not a storage category: " + json.get<std::string>(), &json);
  category = *decoded;
}

LocalizedText label(StorageCategory category) { return categories.label(category); }

// Only the first non-empty piece between dots counts: "dev.node" and ".dev" both give "dev". An
// empty key, or one made of dots alone, ends up as other.
StorageCategory forRuleCategory(std::string_view key) {
  std::string_view first = key;
  for (std::size_t start = 0; start <= key.size();) {
    const auto dot = key.find('.', start);
    const auto piece = key.substr(start, dot == std::string_view::npos ? key.npos : dot - start);
    if (!piece.empty()) {
      first = piece;
      break;
    }
    if (dot == std::string_view::npos)
      break;
    start = dot + 1;
  }
  if (first == "dev")
    return key == "dev.games" ? SC::games : SC::developer;
  if (first == "ai")
    return SC::ai;
  if (first == "caches")
    return SC::caches;
  if (first == "system")
    return SC::system;
  if (first == "apple" || first == "creative")
    return SC::media;
  if (first == "games")
    return SC::games;
  if (first == "apps")
    return SC::apps;
  return SC::other;
}

const std::unordered_map<std::string, StorageCategory> &Categorizer::extensionTable() {
  // A local static is initialised once even when several threads make the first call, and is only
  // read afterwards.
  static const std::unordered_map<std::string, StorageCategory> table = [] {
    const std::vector<std::pair<StorageCategory, std::vector<const char *>>> groups{
        {SC::media,
         {"jpg",    "jpeg", "png",           "heic",         "heif",          "gif",
          "tif",    "tiff", "raw",           "cr2",          "cr3",           "nef",
          "arw",    "dng",  "psd",           "mov",          "mp4",           "m4v",
          "avi",    "mkv",  "webm",          "mp3",          "m4a",           "aac",
          "wav",    "aif",  "aiff",          "flac",         "photoslibrary", "fcpbundle",
          "logicx", "band", "imovielibrary", "musiclibrary", "tvlibrary",     "lrdata",
          "lrcat"}},
        {SC::documents,
         {"pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "key", "pages", "numbers", "txt",
          "md", "rtf", "csv", "epub", "sketch", "fig"}},
        {SC::ai,
         {"gguf", "safetensors", "ckpt", "pt", "pth", "onnx", "mlmodel", "mlpackage", "mlx",
          "bin"}},
        {SC::developer,
         {"xcarchive", "xcodeproj", "xcworkspace", "ipa",   "apk",       "aab", "swift",
          "kt",        "ts",        "js",          "py",    "rs",        "go",  "jar",
          "class",     "o",         "a",           "dylib", "framework", "xip"}},
        // Linux installers and packages are applications too.
        {SC::apps,
         {"app", "dmg", "pkg", "mpkg", "deb", "rpm", "appimage", "flatpakref", "flatpak", "snap"}},
        {SC::games,
         {"unitypackage", "uasset", "umap", "ucas", "utoc", "pak", "blend", "fbx", "obj", "usdz"}},
        {SC::caches, {"log", "tmp", "cache"}},
    };
    std::unordered_map<std::string, StorageCategory> t;
    for (const auto &[category, extensions] : groups)
      for (const char *ext : extensions)
        t.emplace(ext, category);
    return t;
  }();
  return table;
}

// None means that neither name nor extension tells anything, and totals() then keeps the category
// handed down from above.
std::optional<StorageCategory> Categorizer::folderCategory(std::string_view name) {
  if (const auto c = byName(folderNameRules, name))
    return c;
  return byExtension(nameExtension(name));
}

Categorizer::Categorizer(std::shared_ptr<const ScanTree> tree,
                         const std::vector<RuleMatch> &matches)
    : tree_(std::move(tree)) {
  // A later match for the same node replaces the earlier one.
  for (const auto &m : matches)
    claims_.insert_or_assign(static_cast<int>(m.node), m);
}

std::optional<RuleMatch> Categorizer::claim(int node) const {
  if (const RuleMatch *found = claimOf(node))
    return *found;
  return std::nullopt;
}

const RuleMatch *Categorizer::claimOf(int node) const {
  // The climb starts at the node itself, so with nested claims the innermost one wins.
  for (std::optional<int> n = node; n; n = tree_->parent(*n))
    if (const auto it = claims_.find(*n); it != claims_.end())
      return &it->second;
  return nullptr;
}

// Takes lock_ for a single lookup and returns a copy. The mutex is not recursive, so a caller must
// not hold it already.
std::optional<StorageCategory> Categorizer::cached(int node) const {
  std::lock_guard guard(lock_);
  const auto it = cache_.find(node);
  if (it == cache_.end())
    return std::nullopt;
  return it->second;
}

// The node's own claim, extension or name; none when only the parent can decide.
std::optional<StorageCategory> Categorizer::decidedCategory(int node) const {
  if (const auto it = claims_.find(node); it != claims_.end())
    return forRuleCategory(it->second.rule.category);
  const std::string_view name = tree_->nameBytes(node);
  if (const auto c = byExtension(nameExtension(name)))
    return c;
  if (const auto c = byName(nodeNameRules, name))
    return c;
  // These names count only directly under node 0; a "Library" deeper down takes its parent's
  // category. A node without a parent never matches, since an empty optional does not equal 0.
  if ((name == "System" || name == "private" || name == "Library") && tree_->parent(node) == 0)
    return SC::system;
  return std::nullopt;
}

StorageCategory Categorizer::category(int node) const {
  // Walk up to the first node that is cached or decides itself, then fill the chain below it;
  // iterative, so a deep path needs no deep recursion.
  std::vector<int> chain;
  // Stays when the climb passes the topmost node and nothing has decided.
  StorageCategory result = SC::other;
  for (std::optional<int> n = node; n; n = tree_->parent(*n)) {
    if (const auto c = cached(*n)) {
      result = *c;
      break;
    }
    // Added before it is asked, so the deciding node is cached along with those below it. For
    // Movies/trip/notes, "notes" and "trip" decide nothing, "Movies" gives media, and all three
    // are stored as media.
    chain.push_back(*n);
    if (const auto c = decidedCategory(*n)) {
      result = *c;
      break;
    }
  }
  // The lock is taken only now because cached() takes it during the climb. Two threads may work
  // out the same chain, but both write the same answer.
  std::lock_guard guard(lock_);
  for (int n : chain)
    cache_[n] = result;
  return result;
}

std::map<StorageCategory, uint64_t> Categorizer::totals(int node) const {
  std::map<StorageCategory, uint64_t> result;
  // The start node's category comes from the climb, so files that decide nothing still count under
  // what an ancestor settled.
  std::vector<std::pair<int, StorageCategory>> stack{{node, category(node)}};
  while (!stack.empty()) {
    const auto [n, inherited] = stack.back();
    stack.pop_back();
    const bl_node &raw = tree_->raw(n);
    if (const auto it = claims_.find(n); it != claims_.end()) {
      // A claimed node counts whole under its rule and is not entered, so claims nested inside it
      // add nothing of their own.
      result[forRuleCategory(it->second.rule.category)] += ScanTree::liveSize(raw);
      continue;
    }
    if (raw.kind != BL_KIND_DIRECTORY) {
      const uint64_t size = ScanTree::liveSize(raw);
      // Skipped so that an empty file does not create a zero entry, which dominantCategory() could
      // otherwise pick.
      if (size == 0)
        continue;
      result[byExtension(tree_->fileExtension(n)).value_or(inherited)] += size;
      continue;
    }
    // The shorter list of folder names applies here. In Documents/project/node_modules, a file
    // "README" adds to documents when the walk starts at Documents, although category() calls it
    // developer.
    const StorageCategory own = folderCategory(tree_->nameBytes(n)).value_or(inherited);
    for (int child : tree_->childRange(n))
      stack.emplace_back(child, own);
  }
  return result;
}

StorageCategory Categorizer::dominantCategory(int node) const {
  if (!tree_->isDirectory(node) || claims_.count(node))
    return category(node);
  {
    // The block releases the lock before totals() and category() run; category() takes it again
    // and would deadlock if it were still held.
    std::lock_guard guard(lock_);
    if (const auto it = dominantCache_.find(node); it != dominantCache_.end())
      return it->second;
  }
  const auto sums = totals(node);
  // Holds for a folder whose walk found nothing to count, where the sums are empty.
  StorageCategory result = category(node);
  // Ties go to the first category in case order (the map's order).
  uint64_t best = 0;
  // Lets the first entry win even at 0 bytes, as when the only thing found is a claimed node of
  // size zero.
  bool any = false;
  for (const auto &[c, bytes] : sums)
    if (!any || bytes > best) {
      result = c;
      best = bytes;
      any = true;
    }
  std::lock_guard guard(lock_);
  dominantCache_[node] = result;
  return result;
}

} // namespace baylark
