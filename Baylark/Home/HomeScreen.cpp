/*
 * Words the home screen's name and last-scan card, and maps a remembered scan back to a target.
 * The functions keep no state: the clock, the preferences and the environment come in as
 * arguments.
 */
#include "HomeScreen.h"

#include <QString>

namespace baylark::HomeScreen {

namespace {

// Valid UTF-8 (odd bytes replaced), no control characters, no surrounding space.
std::string cleanName(const std::string &raw) {
  QString name = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
  QString kept;
  // This walks UTF-16 units. Halves of a surrogate pair have a category of their own, so an emoji
  // in a name survives, while zero-width format characters go.
  for (const QChar c : name)
    if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format)
      kept += c;
  return kept.trimmed().toStdString();
}

} // namespace

std::string machineName(const std::optional<std::string> &prettyName,
                        const std::optional<std::string> &hostName, const TextContext &text) {
  // Emptiness is tested after cleaning: a pretty name of two spaces gives way to the host name.
  for (const auto *candidate : {&prettyName, &hostName}) {
    if (!*candidate)
      continue;
    if (std::string name = cleanName(**candidate); !name.empty())
      return name;
  }
  return text.text("This computer");
}

std::string lastScanTitle(const Prefs::LastScan &scan, double now, const TextContext &text) {
  return text.format("Last scan: %@, %@", {scan.name, text.relativeDate(scan.date, now)});
}

std::string lastScanDetail(const Prefs::LastScan &scan, const TextContext &text) {
  // With nothing reclaimable the second half is left out rather than shown as zero bytes.
  if (scan.reclaimable == 0)
    return text.format("%@ scanned", {text.bytes(scan.bytes)});
  return text.format("%@ scanned · %@ could be freed",
                     {text.bytes(scan.bytes), text.bytes(scan.reclaimable)});
}

ScanTarget rescanTarget(const Prefs::LastScan &scan, const ModelEnv &env) {
  // The startup disk and the home folder are matched by path and returned as the environment
  // describes them now, so a stored name does not override the current one. Other paths keep their
  // remembered name.
  const ScanTarget startup = env.startupTarget();
  if (scan.path == startup.path)
    return startup;
  if (scan.path == env.user->homeFolder())
    return env.homeTarget();
  return {scan.path, scan.name, "folder.fill"};
}

} // namespace baylark::HomeScreen
