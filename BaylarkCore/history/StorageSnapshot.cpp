/*
 * Condenses the history and the volume's figures into a small summary, codes it as JSON, and
 * replaces the stored file only when more than its time has changed. The summary made by make goes
 * to publishSnapshot, which decodes the file already there, compares the two and calls save, which
 * encodes and writes. Decoding is all or nothing except for the appearance. A new field has to be
 * added to both encode and decode, or the comparison would see a difference whenever it is set.
 */
#include "StorageSnapshot.h"

#include <cerrno>
#include <limits>
#include <nlohmann/json.hpp>

#include "IsoDate.h"
#include "JsonFields.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace baylark {
namespace {

constexpr int64_t week = 604'800;
// The snapshot is a few kilobytes; anything this big is not ours.
constexpr size_t snapshotReadLimit = size_t(1) << 20;

std::optional<uint64_t> unsignedValue(const nlohmann::json &object, const char *key) {
  return json_fields::unsignedNumber(json_fields::valueAt(object, key));
}

std::optional<int64_t> dateValue(const nlohmann::json &object, const char *key) {
  return json_fields::writtenDate(json_fields::valueAt(object, key));
}

// The type is checked before get, which throws when the value is not a string.
std::optional<std::string> textValue(const nlohmann::json &object, const char *key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string())
    return std::nullopt;
  return it->get<std::string>();
}

// Slashes at the end do not count; "/" names itself.
std::string lastComponent(const std::string &path) {
  const std::string trimmed(paths::withoutTrailingSlashes(path));
  return trimmed.size() == 1 ? trimmed : lastPathComponent(trimmed);
}

} // namespace

StorageSnapshot StorageSnapshot::make(const StorageHistory &history, const VolumeInfo &volume,
                                      std::optional<uint64_t> reclaimable, int64_t now) {
  StorageSnapshot snapshot;
  const std::vector<StorageHistory::Growth> growth = history.folderGrowth(week, now);
  // The growth list is sorted largest first and holds only positive values, so the front is the
  // top grower and the cast to unsigned cannot wrap.
  if (!growth.empty())
    snapshot.topGrower =
        Grower{lastComponent(growth.front().path), static_cast<uint64_t>(growth.front().bytes)};
  snapshot.updated = now;
  snapshot.volumeName = volume.name;
  snapshot.total = volume.total;
  // Taken from the volume rather than from the newest sample, so it can differ from the last point
  // of the history below.
  snapshot.free = volume.availableForImportantUsage;
  for (const StorageHistory::Sample &day : history.dailySeries(30, now))
    snapshot.history.push_back({day.date, day.free});
  snapshot.daysUntilFull = history.daysUntilFull(now);
  snapshot.reclaimable = reclaimable;
  // The appearance stays unset, as none of the arguments carries it.
  return snapshot;
}

std::string StorageSnapshot::fileLocation() {
  return paths::xdgDataHome() + "/QZ3TEAM7KX.app.baylark.shared/snapshot.json";
}

std::optional<std::string> StorageSnapshot::encode() const {
  nlohmann::json points = nlohmann::json::array();
  for (const Point &p : history)
    points.push_back({{"date", formatIsoDate(p.date)}, {"free", p.free}});
  nlohmann::json root = {{"updated", formatIsoDate(updated)},
                         {"volumeName", volumeName},
                         {"total", total},
                         {"free", free},
                         {"history", std::move(points)}};
  // Optionals are written only when set, because decode tells an absent key from a bad one: a null
  // here or for topGrower would make it refuse the whole text.
  if (daysUntilFull)
    root["daysUntilFull"] = *daysUntilFull;
  if (reclaimable)
    root["reclaimable"] = *reclaimable;
  if (topGrower)
    root["topGrower"] = {{"name", topGrower->name}, {"bytes", topGrower->bytes}};
  if (appearance)
    root["appearance"] = *appearance;
  try {
    // Names are only shown: a byte that is not UTF-8 (a folder named in Latin-1) is shown
    // replaced rather than leaving the widget without a snapshot.
    return root.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const nlohmann::json::type_error &) {
    return std::nullopt;
  }
}

std::optional<StorageSnapshot> StorageSnapshot::decode(const std::string &json) {
  const nlohmann::json root = nlohmann::json::parse(json, nullptr, false);
  if (!root.is_object())
    return std::nullopt;
  StorageSnapshot snapshot;
  const auto updated = dateValue(root, "updated");
  const auto name = textValue(root, "volumeName");
  const auto total = unsignedValue(root, "total");
  const auto free = unsignedValue(root, "free");
  const auto history = root.find("history");
  // The required keys are checked together before any is dereferenced; the points inside the
  // history are checked one by one below.
  if (!updated || !name || !total || !free || history == root.end() || !history->is_array())
    return std::nullopt;
  snapshot.updated = *updated;
  snapshot.volumeName = *name;
  snapshot.total = *total;
  snapshot.free = *free;
  // A single bad point refuses the snapshot, unlike the history's entry-by-entry reading. Little
  // is lost, since make can build a new snapshot from the history.
  for (const nlohmann::json &entry : *history) {
    if (!entry.is_object())
      return std::nullopt;
    const auto date = dateValue(entry, "date");
    const auto pointFree = unsignedValue(entry, "free");
    if (!date || !pointFree)
      return std::nullopt;
    snapshot.history.push_back({*date, *pointFree});
  }
  if (const auto days = root.find("daysUntilFull"); days != root.end()) {
    // A count past int64 would wrap into a negative number of days.
    if (!days->is_number_integer() ||
        (days->is_number_unsigned() &&
         days->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())))
      return std::nullopt;
    // The parser stores integers without a minus sign as unsigned, so only those need the range
    // check above: 9223372036854775807 is the largest accepted.
    snapshot.daysUntilFull = days->get<int64_t>();
  }
  // Absent is allowed and stays empty; present but not readable as an unsigned number refuses the
  // snapshot. Asking only for the value would not tell the two apart.
  if (root.contains("reclaimable")) {
    snapshot.reclaimable = unsignedValue(root, "reclaimable");
    if (!snapshot.reclaimable)
      return std::nullopt;
  }
  if (const auto grower = root.find("topGrower"); grower != root.end()) {
    if (!grower->is_object())
      return std::nullopt;
    const auto growerName = textValue(*grower, "name");
    const auto bytes = unsignedValue(*grower, "bytes");
    if (!growerName || !bytes)
      return std::nullopt;
    snapshot.topGrower = Grower{*growerName, *bytes};
  }
  // Only how the widget looks: a word that is no text reads as none, never as no snapshot.
  snapshot.appearance = textValue(root, "appearance");
  return snapshot;
}

int StorageSnapshot::save(const std::string &path) const {
  const auto slash = path.rfind('/');
  // A bare file name or a file directly under "/" has no folder to create.
  if (slash != std::string::npos && slash > 0)
    paths::makeFolders(path.substr(0, slash)); // a failure shows in the write
  // A snapshot that cannot be encoded returns before the write, so the file already there stays as
  // it was.
  const std::optional<std::string> bytes = encode();
  if (!bytes)
    return EILSEQ;
  return writeFileAtomically(path, *bytes, 0600);
}

bool publishSnapshot(const StorageSnapshot &snapshot, const std::string &path) {
  // When no text can be read or it does not decode, there is nothing to compare with and the
  // snapshot is written.
  if (const auto text = readWholeFile(path, nullptr, snapshotReadLimit)) {
    if (std::optional<StorageSnapshot> old = StorageSnapshot::decode(*text)) {
      // Takes over the new time so that the comparison covers everything else. If only the time
      // moved on, nothing is written and the file keeps its older "updated"; if free went from 500
      // to 501, the file is replaced.
      old->updated = snapshot.updated;
      if (*old == snapshot)
        return false;
    }
  }
  snapshot.save(path); // a failed write keeps the old file; the reload is still asked for
  return true;
}

} // namespace baylark
