#pragma once
#include <QMetaType>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "BuiltInActions.h"
#include "Categorizer.h"
#include "ProjectFinder.h"
#include "RemovalGuard.h"
#include "Rule.h"
#include "TreemapLayout.h"
#include "VolumeInfo.h"

namespace baylark {

// Enumerations the views read by name.
namespace ModelEnums {
Q_NAMESPACE

// How the explore screen presents the tree; identified by its raw value.
enum class ViewMode { map, rings, list };
Q_ENUM_NS(ViewMode)

// A keyboard move of the map selection.
enum class MoveDirection { left, right, up, down };
Q_ENUM_NS(MoveDirection)

// How a toast's outcome reads: the view picks its sign and colour from it, not from the text.
enum class ToastSeverity { success, partial, failure };
Q_ENUM_NS(ToastSeverity)

} // namespace ModelEnums

using ModelEnums::MoveDirection;
using ModelEnums::ToastSeverity;
using ModelEnums::ViewMode;

// A transient message and how its outcome reads: what a view shows of it, always together.
struct Toast {
  QString text;
  ToastSeverity severity = ToastSeverity::success;
  bool operator==(const Toast &) const = default;
};

inline constexpr std::array<ViewMode, 3> allViewModeCases{ViewMode::map, ViewMode::rings,
                                                          ViewMode::list};
std::string_view rawValue(ViewMode mode);
// Only the exact raw values convert ("Map" does not).
std::optional<ViewMode> viewModeFromRawValue(std::string_view raw);

// A colour of three sRGB components, 0 to 1.
struct Color3 {
  Q_GADGET
  Q_PROPERTY(float red MEMBER red)
  Q_PROPERTY(float green MEMBER green)
  Q_PROPERTY(float blue MEMBER blue)
public:
  float red = 0, green = 0, blue = 0;
  bool operator==(const Color3 &) const = default;
};

struct Rgb;
// The design kit's colour as the views take it.
Color3 color3(const Rgb &c);

// Top-level state of the application: what the main window shows.
class Phase {
  Q_GADGET
  Q_PROPERTY(Kind kind READ kind)
  Q_PROPERTY(quint64 files READ files)
  Q_PROPERTY(quint64 bytes READ bytes)
  Q_PROPERTY(QString message READ message)
public:
  enum class Kind { idle, needsAccess, welcome, home, scanning, analyzing, ready, failed };
  Q_ENUM(Kind)

  struct Idle {
    bool operator==(const Idle &) const = default;
  };
  struct NeedsAccess {
    bool operator==(const NeedsAccess &) const = default;
  };
  struct Welcome {
    bool operator==(const Welcome &) const = default;
  };
  struct Home {
    bool operator==(const Home &) const = default;
  };
  struct Scanning {
    uint64_t files = 0, bytes = 0;
    bool operator==(const Scanning &) const = default;
  };
  struct Analyzing {
    bool operator==(const Analyzing &) const = default;
  };
  struct Ready {
    bool operator==(const Ready &) const = default;
  };
  struct Failed {
    QString message;
    bool operator==(const Failed &) const = default;
  };
  // The alternatives in the order of Kind.
  using Value = std::variant<Idle, NeedsAccess, Welcome, Home, Scanning, Analyzing, Ready, Failed>;

  Value value;

  static Phase idle() { return {Idle{}}; }
  static Phase needsAccess() { return {NeedsAccess{}}; }
  static Phase welcome() { return {Welcome{}}; }
  static Phase home() { return {Home{}}; }
  static Phase scanning(uint64_t files, uint64_t bytes) { return {Scanning{files, bytes}}; }
  static Phase analyzing() { return {Analyzing{}}; }
  static Phase ready() { return {Ready{}}; }
  static Phase failed(QString message) { return {Failed{std::move(message)}}; }

  Kind kind() const { return static_cast<Kind>(value.index()); }
  // The counts of `scanning`, 0 otherwise.
  quint64 files() const;
  quint64 bytes() const;
  // The message of `failed`, empty otherwise.
  QString message() const;

  bool operator==(const Phase &) const = default;
};

// A screen of the main window; `smart` carries the category whose rule groups it shows.
class Screen {
  Q_GADGET
  Q_PROPERTY(Kind kind MEMBER kind)
  Q_PROPERTY(QString category READ categoryName)
public:
  enum class Kind {
    explore,
    systemData,
    projects,
    downloads,
    apps,
    smart,
    reclaim,
    history,
    trends,
    cloud
  };
  Q_ENUM(Kind)

  Kind kind = Kind::explore;
  StorageCategory category = StorageCategory::other; // meaningful for `smart` only

  Screen() = default;
  Screen(Kind k) : kind(k) {}
  static Screen smart(StorageCategory c) {
    Screen s(Kind::smart);
    s.category = c;
    return s;
  }

  // The raw value of the category of `smart`, empty otherwise.
  QString categoryName() const;

  // The case, and for `smart` the category.
  bool operator==(const Screen &other) const {
    return kind == other.kind && (kind != Kind::smart || category == other.category);
  }
  // The case's position, then for `smart` the category.
  std::size_t hashValue() const;
};

// What is scanned and shown; identified by its path.
struct ScanTarget {
  Q_GADGET
  Q_PROPERTY(QString path READ pathText)
  Q_PROPERTY(QString name READ nameText)
  Q_PROPERTY(QString symbol READ symbolText)
public:
  std::string path; // absolute
  std::string name;
  std::string symbol;

  static ScanTarget home(const std::string &homeFolder, const std::string &loginName) {
    return {homeFolder, loginName, "house.fill"};
  }
  static ScanTarget startupDisk(const std::string &path, const std::string &name) {
    return {path, name, "internaldrive.fill"};
  }
  // Named after the last component of the path.
  static ScanTarget folder(const std::string &path);

  const std::string &id() const { return path; }
  QString pathText() const { return QString::fromStdString(path); }
  QString nameText() const { return QString::fromStdString(name); }
  QString symbolText() const { return QString::fromStdString(symbol); }

  bool operator==(const ScanTarget &) const = default;
  // path, name and symbol, in this order.
  std::size_t hashValue() const;
};

// One fly-to-Collector animation; identified by its id.
struct Flight {
  Q_GADGET
  Q_PROPERTY(QUuid id MEMBER id)
  Q_PROPERTY(QPointF from MEMBER from)
  Q_PROPERTY(baylark::Color3 color MEMBER color)
  Q_PROPERTY(QString symbol READ symbolText)
public:
  QUuid id;
  QPointF from; // window coordinates
  Color3 color;
  std::string symbol;

  QString symbolText() const { return QString::fromStdString(symbol); }
  // Every field exactly equal (QPointF's own comparison is fuzzy).
  bool operator==(const Flight &other) const;
};

// How one collected node can be removed.
struct Removal {
  struct Command {
    ActionPlan plan;
  };
  struct Blocked {
    std::string message;
    // Set when the removal guard refused the item (the message is then its sentence).
    std::optional<RemovalGuard::Refusal> refusal{};
  };
  struct Trash {};
  std::variant<Command, Blocked, Trash> value;

  const ActionPlan *command() const;
  const std::string *blockedMessage() const;
  bool isTrash() const { return std::holds_alternative<Trash>(value); }
};

using CategoryTotals = std::vector<std::pair<StorageCategory, uint64_t>>;

// Matches, by node and rule id, that their rule calls safe but that are to be reviewed: they lie
// in projects worked on lately (DevProject::isActive).
using HeldMatches = std::set<std::pair<int64_t, std::string>>;
// Holds back for review each match the rules call safe whose node is in `active`, and lets go
// each one held (in `held`) that no longer is; `held` then names the matches held. Whether a
// match changed.
bool holdForReview(std::vector<RuleMatch> &matches, const std::unordered_set<int> &active,
                   HeldMatches &held);

// The analysis of a finished tree, handed from the worker to the main thread.
struct Analysis {
  std::vector<RuleMatch> matches;
  std::shared_ptr<Categorizer> categorizer;
  CategoryTotals totals;
  std::vector<DevProject> hibernated;
  // The projects of `matches`, each with the record its folder holds: the Projects screen's list
  // is made of them, with no second pass over the tree or read of a record on the window's thread.
  std::vector<DevProject> projects;
  // The mounted volumes as the scan ended, read here and not on the window's thread.
  std::vector<VolumeInfo> volumes;
  HeldMatches heldBack;                       // held back in `matches`
  std::vector<std::string> installedAppNames; // for the Downloads findings
  std::set<std::string> installedPrograms;    // the same
};

// Equality by every coordinate exactly, for the model's change rule: Qt's own comparison of
// floating-point geometry is fuzzy.
inline bool sameValue(const QPointF &a, const QPointF &b) {
  return a.x() == b.x() && a.y() == b.y();
}
inline bool sameValue(const QSizeF &a, const QSizeF &b) {
  return a.width() == b.width() && a.height() == b.height();
}
inline bool sameValue(const QRectF &a, const QRectF &b) {
  return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}
template <class T> bool sameValue(const T &a, const T &b) { return a == b; }
template <class T> bool sameValue(const std::optional<T> &a, const std::optional<T> &b) {
  if (a.has_value() != b.has_value())
    return false;
  return !a || sameValue(*a, *b);
}

} // namespace baylark

template <> struct std::hash<baylark::Screen> {
  std::size_t operator()(const baylark::Screen &s) const { return s.hashValue(); }
};
template <> struct std::hash<baylark::ScanTarget> {
  std::size_t operator()(const baylark::ScanTarget &t) const { return t.hashValue(); }
};
template <> struct std::hash<baylark::ViewMode> {
  std::size_t operator()(baylark::ViewMode m) const {
    return std::hash<std::string_view>{}(baylark::rawValue(m));
  }
};
template <> struct std::hash<baylark::MoveDirection> {
  std::size_t operator()(baylark::MoveDirection d) const { return static_cast<std::size_t>(d); }
};
