#include "Prefs.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QSettings>
#include <QStringList>
#include <QVariantMap>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "AppScanner.h"
#include "EnumTable.h"
#include "platform/AtomicFile.h"
#include "platform/DesktopEntry.h"
#include "platform/FileSystem.h"
#include "platform/IsoDate.h"
#include "platform/Paths.h"

namespace baylark {

namespace {

constexpr EnumTable appearanceChoices(std::to_array<EnumCase<AppearanceChoice>>({
    {AppearanceChoice::system, "system"},
    {AppearanceChoice::light, "light"},
    {AppearanceChoice::dark, "dark"},
}));

QString settingsFile() { return QString::fromStdString(Prefs::filePath()); }

// QSettings reads what it can of a damaged file and writes back only that. Before the first
// write over a file with lines it cannot have understood, a copy is kept beside it.
bool isPlainIni(const std::string &text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == ';' || line[first] == '#')
      continue;
    if (line[first] == '[' ? line.back() != ']' : line.find('=') == std::string::npos)
      return false;
    if (line.find('\0') != std::string::npos)
      return false;
  }
  return true;
}

// Far above any real settings file; a bigger one would cost seconds on every read.
constexpr size_t settingsReadLimit = size_t(1) << 20;

// A free name beside the file for what cannot stay in its place.
std::string asideName(const std::string &file) {
  std::string aside = file + ".unreadable";
  for (int n = 2; pathExists(aside); ++n)
    aside = file + ".unreadable." + std::to_string(n);
  return aside;
}

void keepAsideIfDamaged() {
  const std::string file = Prefs::filePath();
  const auto content = readWholeFile(file);
  if (!content || isPlainIni(*content))
    return;
  writeFileAtomically(asideName(file), *content);
}

// The values of the file as last parsed, and the bytes they were parsed from.
struct ParsedSettings {
  std::mutex lock;
  std::optional<std::string> bytes;
  std::shared_ptr<const QVariantMap> values = std::make_shared<const QVariantMap>();
};

struct Settings {
  std::shared_ptr<const QVariantMap> values;
  bool usable = true; // false: something is there that QSettings must not open (writes refused)
};

// The file is checked before QSettings opens it: only a regular file of at most
// settingsReadLimit bytes, opened without blocking, is read. A FIFO, a device or a huge file
// (one that would hang or cost seconds) is kept aside and the defaults apply; the next write
// starts a fresh file. QSettings parses the file again only when its bytes changed, so a caller
// on every progress tick costs one small read.
Settings currentSettings() {
  const std::string file = Prefs::filePath();
  int error = 0;
  std::optional<std::string> text =
      readWholeFile(file, &error, settingsReadLimit, FinalLink::follow);
  bool usable = true;
  if (!text) {
    if (error == EINVAL || error == EFBIG)
      usable = ::rename(file.c_str(), asideName(file).c_str()) == 0;
    else
      usable = error == ENOENT; // a folder, no permission: defaults, and nothing written there
    text.emplace();
  }
  static ParsedSettings parsed;
  std::lock_guard guard(parsed.lock);
  if (parsed.bytes != text) {
    QVariantMap values;
    if (!text->empty()) {
      const QSettings settings(settingsFile(), QSettings::IniFormat);
      for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key));
    }
    parsed.values = std::make_shared<const QVariantMap>(std::move(values));
    parsed.bytes = std::move(text);
  }
  return {parsed.values, usable};
}

QVariant load(const char *key) { return currentSettings().values->value(QString::fromLatin1(key)); }

void store(const char *key, const QVariant &value) {
  if (!currentSettings().usable)
    return;
  keepAsideIfDamaged();
  // Compared as read back: INI keeps no types, so a Boolean written comes back as text.
  const QVariant before = load(key);
  {
    QSettings settings(settingsFile(), QSettings::IniFormat);
    settings.setValue(QString::fromLatin1(key), value);
  }
  if (load(key) != before)
    PrefsEvents::instance().announce(QString::fromLatin1(key));
}

// INI gives every Boolean back as the text "true" or "false"; anything else is `fallback`.
bool readBoolean(const QVariant &value, bool fallback) {
  if (value.typeId() == QMetaType::Bool)
    return value.toBool();
  if (value.typeId() == QMetaType::QString) {
    if (value.toString() == QLatin1String("true"))
      return true;
    if (value.toString() == QLatin1String("false"))
      return false;
  }
  return fallback;
}

std::optional<uint64_t> unsignedField(const nlohmann::json &object, const char *key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_unsigned())
    return std::nullopt;
  return found->get<uint64_t>();
}

std::optional<std::string> stringField(const nlohmann::json &object, const char *key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string())
    return std::nullopt;
  return found->get<std::string>();
}

std::string ownExecutable() {
  if (QCoreApplication::instance())
    return QCoreApplication::applicationFilePath().toStdString();
  return realPath("/proc/self/exe").value_or("");
}

// Escapes of the Desktop Entry "string" type, applied over the Exec quoting.
std::string escapeValue(const std::string &value) {
  std::string out;
  for (char c : value) {
    switch (c) {
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      out += c;
    }
  }
  return out;
}

} // namespace

PrefsEvents &PrefsEvents::instance() {
  static PrefsEvents events;
  return events;
}

void PrefsEvents::announce(const QString &key) {
  static const std::map<QString, void (PrefsEvents::*)()> signalsByKey{
      {QStringLiteral("lastScans"), &PrefsEvents::lastScansChanged},
      {QStringLiteral("watchedPaths"), &PrefsEvents::watchedPathsChanged},
      {QStringLiteral("exclusions"), &PrefsEvents::exclusionsChanged},
      {QStringLiteral("appearance"), &PrefsEvents::appearanceChanged},
      {QStringLiteral("hasSeenWelcome"), &PrefsEvents::hasSeenWelcomeChanged},
      {QStringLiteral("notificationsEnabled"), &PrefsEvents::notificationsEnabledChanged},
      {QStringLiteral("notificationsSent"), &PrefsEvents::notificationsSentChanged},
      {QStringLiteral("playSounds"), &PrefsEvents::playSoundsChanged},
      {QStringLiteral("scanAtLaunch"), &PrefsEvents::scanAtLaunchChanged},
      {QStringLiteral("showMenuBarItem"), &PrefsEvents::showMenuBarItemChanged},
      {QStringLiteral("openAtLogin"), &PrefsEvents::openAtLoginChanged}};
  emit changed(key);
  if (const auto found = signalsByKey.find(key); found != signalsByKey.end())
    emit(this->*found->second)();
}

std::string_view rawValue(AppearanceChoice choice) { return appearanceChoices.rawValue(choice); }

std::optional<AppearanceChoice> appearanceChoiceFromRawValue(std::string_view raw) {
  return appearanceChoices.fromRawValue(raw);
}

std::string Prefs::filePath() { return paths::xdgConfigHome() + "/Baylark/Baylark.conf"; }

std::string Prefs::encodeLastScans(const std::vector<LastScan> &scans) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const LastScan &scan : scans) {
    nlohmann::ordered_json entry;
    entry["path"] = scan.path;
    entry["name"] = scan.name;
    entry["date"] = scan.date - referenceDate;
    entry["bytes"] = scan.bytes;
    entry["files"] = scan.files;
    entry["reclaimable"] = scan.reclaimable;
    list.push_back(std::move(entry));
  }
  // A name with bytes that are not UTF-8 is written with U+FFFD rather than dropping the list.
  return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::vector<Prefs::LastScan>> Prefs::decodeLastScans(const std::string &json) {
  const nlohmann::json list = nlohmann::json::parse(json, nullptr, false);
  if (!list.is_array())
    return std::nullopt;
  std::vector<LastScan> scans;
  for (const nlohmann::json &entry : list) {
    if (!entry.is_object())
      return std::nullopt;
    const auto path = stringField(entry, "path"), name = stringField(entry, "name");
    const auto date = entry.find("date");
    const auto bytes = unsignedField(entry, "bytes"), files = unsignedField(entry, "files"),
               reclaimable = unsignedField(entry, "reclaimable");
    if (!path || !name || date == entry.end() || !date->is_number() || !bytes || !files ||
        !reclaimable)
      return std::nullopt;
    scans.push_back(
        {*path, *name, date->get<double>() + referenceDate, *bytes, *files, *reclaimable});
  }
  return scans;
}

std::vector<Prefs::LastScan> Prefs::lastScans() {
  const QVariant value = load("lastScans");
  if (value.typeId() != QMetaType::QByteArray)
    return {};
  return decodeLastScans(value.toByteArray().toStdString()).value_or(std::vector<LastScan>{});
}

void Prefs::setLastScans(const std::vector<LastScan> &scans) {
  const std::vector<LastScan> kept(scans.begin(),
                                   scans.begin() + std::min<size_t>(scans.size(), maxLastScans));
  store("lastScans", QByteArray::fromStdString(encodeLastScans(kept)));
}

bool Prefs::playSounds() { return readBoolean(load("playSounds"), true); }

void Prefs::setPlaySounds(bool play) { store("playSounds", play); }

std::string Prefs::scanAtLaunch() {
  const QVariant value = load("scanAtLaunch");
  return value.isValid() ? value.toString().toStdString() : "off";
}

void Prefs::setScanAtLaunch(const std::string &choice) {
  store("scanAtLaunch", QString::fromStdString(choice));
}

bool Prefs::showMenuBarItem() { return readBoolean(load("showMenuBarItem"), true); }

void Prefs::setShowMenuBarItem(bool shown) { store("showMenuBarItem", shown); }

std::optional<ScanTarget> Prefs::scanAtLaunchTarget(const ModelEnv &env) {
  const QString choice = load("scanAtLaunch").toString();
  if (choice == QLatin1String("home"))
    return env.homeTarget();
  if (choice == QLatin1String("startup"))
    return env.startupTarget();
  return std::nullopt;
}

namespace {

// INI keeps no types: a list of one string reads back as that string. Anything that is neither
// a list nor a string counts as no list.
std::vector<std::string> readStringList(const QVariant &value) {
  std::vector<std::string> list;
  if (value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList) {
    for (const QVariant &item : value.toList())
      if (item.typeId() == QMetaType::QString)
        list.push_back(item.toString().toStdString());
  } else if (value.typeId() == QMetaType::QString) {
    list.push_back(value.toString().toStdString());
  }
  return list;
}

QStringList toStringList(const std::vector<std::string> &paths) {
  QStringList list;
  for (const std::string &path : paths)
    list.push_back(QString::fromStdString(path));
  return list;
}

} // namespace

std::vector<std::string> Prefs::watchedPaths() { return readStringList(load("watchedPaths")); }

std::vector<std::string> Prefs::exclusions() { return readStringList(load("exclusions")); }

void Prefs::setExclusions(const std::vector<std::string> &paths) {
  store("exclusions", toStringList(paths));
}

void Prefs::setWatchedPaths(const std::vector<std::string> &paths) {
  QStringList list;
  for (size_t i = 0; i < paths.size() && i < static_cast<size_t>(maxWatchedPaths); ++i)
    list.push_back(QString::fromStdString(paths[i]));
  store("watchedPaths", list);
}

AppearanceChoice Prefs::appearance() {
  return appearanceChoiceFromRawValue(load("appearance").toString().toStdString())
      .value_or(AppearanceChoice::system);
}

void Prefs::setAppearance(AppearanceChoice choice) {
  const std::string_view raw = rawValue(choice);
  store("appearance", QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())));
}

bool Prefs::hasSeenWelcome() { return readBoolean(load("hasSeenWelcome"), false); }

void Prefs::setHasSeenWelcome(bool seen) { store("hasSeenWelcome", seen); }

bool Prefs::notificationsEnabled() { return readBoolean(load("notificationsEnabled"), false); }

void Prefs::setNotificationsEnabled(bool enabled) { store("notificationsEnabled", enabled); }

std::map<std::string, int64_t> Prefs::notificationsSent() {
  const QVariant value = load("notificationsSent");
  if (value.typeId() != QMetaType::QString)
    return {};
  const nlohmann::json object =
      nlohmann::json::parse(value.toString().toStdString(), nullptr, false);
  if (!object.is_object())
    return {};
  std::map<std::string, int64_t> sent;
  for (const auto &[identifier, date] : object.items()) {
    const auto parsed =
        date.is_string() ? parseWrittenIsoDate(date.get<std::string>()) : std::optional<int64_t>();
    if (!parsed)
      return {};
    sent[identifier] = *parsed;
  }
  return sent;
}

void Prefs::setNotificationsSent(const std::map<std::string, int64_t> &sent) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto &[identifier, date] : sent)
    object[identifier] = formatIsoDate(date);
  // A path that is not UTF-8 is written with U+FFFD rather than losing every rate limit.
  const std::string text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  store("notificationsSent", QString::fromStdString(text));
}

std::string loginItemPath() {
  return paths::xdgConfigHome() + "/autostart/" + AppScanner::ownDesktopFileId + ".desktop";
}

std::string quoteExecArgument(const std::string &argument) {
  static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string doubled; // a literal "%" is written "%%" everywhere in Exec
  for (char c : argument) {
    doubled += c;
    if (c == '%')
      doubled += '%';
  }
  if (!argument.empty() && argument.find_first_of(reserved) == std::string::npos)
    return doubled;
  std::string quoted = "\"";
  for (char c : doubled) {
    if (c == '"' || c == '`' || c == '$' || c == '\\')
      quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

namespace {

// 0, or the errno of the failed change.
int writeLoginItem(bool enabled, const std::string &executable) {
  const std::string path = loginItemPath();
  if (!enabled)
    return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
  if (executable.empty())
    return ENOENT;
  if (!paths::makeFolders(parentFolder(path)))
    return errno ? errno : EIO;
  const std::string entry = "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=Baylark\n"
                            "Exec=" +
                            escapeValue(quoteExecArgument(executable) + " --autostart") +
                            "\n"
                            "X-GNOME-Autostart-enabled=true\n";
  return writeFileAtomically(path, entry, 0644);
}

} // namespace

int changeOpenAtLogin(bool enabled, const std::string &executable) {
  const bool before = openAtLogin();
  const int error = writeLoginItem(enabled, executable);
  if (openAtLogin() != before)
    PrefsEvents::instance().announce(QStringLiteral("openAtLogin"));
  return error;
}

bool setOpenAtLogin(bool enabled, const std::string &executable) {
  return changeOpenAtLogin(enabled, executable) == 0;
}

bool setOpenAtLogin(bool enabled) { return setOpenAtLogin(enabled, ownExecutable()); }

int changeOpenAtLogin(bool enabled) { return changeOpenAtLogin(enabled, ownExecutable()); }

bool openAtLogin() {
  const auto keys = readDesktopEntry(loginItemPath());
  if (!keys)
    return false;
  const auto hidden = keys->find("Hidden");
  if (hidden != keys->end() && hidden->second == "true")
    return false;
  const auto enabled = keys->find("X-GNOME-Autostart-enabled");
  return enabled == keys->end() || enabled->second != "false";
}

} // namespace baylark
