/*
 * Holds the out-of-line parts of the model's value types: raw-name lookups, variant accessors,
 * hashes and the review hold on rule matches. The accessors of Phase and Removal ask the variant
 * for one alternative and fall back to zero, empty or null when another is active. Only
 * holdForReview changes its arguments, carrying its state between calls in the caller's set.
 */
#include "ModelTypes.h"

#include "EnumTable.h"
#include "Kit/Palette.h"

namespace baylark {

Color3 color3(const Rgb &c) { return {c.r, c.g, c.b}; }

bool holdForReview(std::vector<RuleMatch> &matches, const std::unordered_set<int> &active,
                   HeldMatches &held) {
  bool changed = false;
  // Built apart from `held`, so lookups see the previous call's state even for duplicate keys, and
  // entries whose match is gone drop out.
  HeldMatches holding;
  for (RuleMatch &match : matches) {
    const auto key = std::make_pair(match.node, match.rule.id);
    const bool wasHeld = held.count(key) > 0;
    // A rating that was not safe before any hold is skipped here, so letting go can never raise it
    // to safe.
    if (!wasHeld && match.rule.safety != Safety::safe)
      continue;
    const bool hold = active.count(static_cast<int>(match.node)) > 0;
    if (hold)
      holding.insert(key);
    // A match already held and still active is not rewritten, so `held` must describe these same
    // matches as the last call left them.
    if (hold != wasHeld) {
      match.rule.safety = hold ? Safety::review : Safety::safe;
      changed = true;
    }
  }
  held = std::move(holding);
  return changed;
}

namespace {

constexpr EnumTable viewModes(std::to_array<EnumCase<ViewMode>>({
    {ViewMode::map, "map"},
    {ViewMode::rings, "rings"},
    {ViewMode::list, "list"},
}));

} // namespace

std::string_view rawValue(ViewMode mode) { return viewModes.rawValue(mode); }

std::optional<ViewMode> viewModeFromRawValue(std::string_view raw) {
  return viewModes.fromRawValue(raw);
}

quint64 Phase::files() const {
  const auto *scanning = std::get_if<Scanning>(&value);
  return scanning ? scanning->files : 0;
}

quint64 Phase::bytes() const {
  const auto *scanning = std::get_if<Scanning>(&value);
  return scanning ? scanning->bytes : 0;
}

QString Phase::message() const {
  const auto *failed = std::get_if<Failed>(&value);
  return failed ? failed->message : QString();
}

QString Screen::categoryName() const {
  if (kind != Kind::smart)
    return {};
  const std::string_view raw = rawValue(category);
  return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

std::size_t Screen::hashValue() const {
  std::size_t seed = 0;
  hashCombine(seed, static_cast<std::size_t>(kind));
  // Equality ignores the category of other kinds, so hashing it for them would give equal screens
  // different hashes.
  if (kind == Kind::smart)
    hashCombine(seed, static_cast<std::size_t>(category));
  return seed;
}

ScanTarget ScanTarget::folder(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  // "/data/photos" gives "photos"; a path without a slash is its own name.
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty())
    name = path; // the root "/"
  return {path, name, "folder.fill"};
}

std::size_t ScanTarget::hashValue() const {
  std::size_t seed = 0;
  hashCombine(seed, std::hash<std::string>{}(path));
  hashCombine(seed, std::hash<std::string>{}(name));
  hashCombine(seed, std::hash<std::string>{}(symbol));
  return seed;
}

bool Flight::operator==(const Flight &other) const {
  return id == other.id && sameValue(from, other.from) && color == other.color &&
         symbol == other.symbol;
}

const ActionPlan *Removal::command() const {
  const auto *command = std::get_if<Command>(&value);
  // The pointer leads into `value`: it dangles once the Removal is destroyed or given another
  // alternative.
  return command ? &command->plan : nullptr;
}

const std::string *Removal::blockedMessage() const {
  const auto *blocked = std::get_if<Blocked>(&value);
  return blocked ? &blocked->message : nullptr;
}

} // namespace baylark
