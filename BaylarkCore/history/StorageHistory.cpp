/*
 * Keeps free-space samples and folder measurements, thins them as they arrive, and derives daily
 * points, a trend, a forecast and folder growth from them. The two record methods leave their
 * vector sorted by date, and the calculations lean on that order: they take the first and last
 * elements as the oldest and newest. Old data is dropped relative to the date of the entry being
 * added, not to the clock. On the way to disk, save encodes first, sets aside a file that fails
 * the strict decode, and writes last; load takes the tolerant path through decodeEach and keeps
 * the order found in the file.
 */
#include "StorageHistory.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "IsoDate.h"
#include "JsonFields.h"
#include "Utf8.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace baylark {
namespace {

// A fixed length for spans only. Calendar days go through startOfLocalDay instead, because a local
// day with a clock change can last 23 or 25 hours.
constexpr int64_t day = 86'400;
constexpr int64_t recentSpan = 2 * day;
constexpr int64_t keptSpan = 120 * day;
// history.json stays a few hundred entries; anything this big is not ours.
constexpr size_t historyReadLimit = size_t(8) << 20;

// The member order matters: the defaulted comparison looks at the year first, so the last day of
// 2023, {123, 364}, sorts before the first of 2024, {124, 0}.
struct LocalDate {
  int year, yearDay;
  bool operator==(const LocalDate &) const = default;
  auto operator<=>(const LocalDate &) const = default;
};

LocalDate localDate(int64_t time) {
  const time_t t = static_cast<time_t>(time);
  struct tm parts {};
  localtime_r(&t, &parts);
  return {parts.tm_year, parts.tm_yday};
}

bool sortByDate(const auto &a, const auto &b) { return a.date < b.date; }

using json_fields::unsignedNumber;
using json_fields::writtenDate;

} // namespace

int64_t startOfLocalDay(int64_t time) {
  // mktime on a skipped midnight differs between zones and libcs; the local date only moves
  // forward with time, so search for the first second that still has this date.
  time_t t = static_cast<time_t>(time);
  struct tm parts {};
  localtime_r(&t, &parts);
  parts.tm_hour = parts.tm_min = parts.tm_sec = 0;
  // Lets mktime work out whether summer time holds at midnight; the flag of the given time can
  // differ from it on the day of a change.
  parts.tm_isdst = -1;
  const time_t guess = mktime(&parts);
  const LocalDate target = localDate(time);
  // The guess counts only if it has the same date and the second before it has an earlier one.
  // Where clocks go back from 01:00 to 00:00, midnight comes twice, and this refuses the second.
  if (guess != static_cast<time_t>(-1) && guess <= t && localDate(guess) == target &&
      localDate(guess - 1) < target)
    return guess;
  int64_t low = time - 3 * day; // a date before the target's
  int64_t high = time;          // the target's date
  // Throughout, low has an earlier date and high has the target's, so they close in on the first
  // second of the day. Three days are 259,200 seconds, which takes at most 18 halvings.
  while (high - low > 1) {
    const int64_t middle = low + (high - low) / 2;
    if (localDate(middle) < target)
      low = middle;
    else
      high = middle;
  }
  return high;
}

void StorageHistory::recordSample(const Sample &sample) {
  samples.push_back(sample);
  std::stable_sort(samples.begin(), samples.end(), sortByDate<Sample, Sample>);
  const int64_t recentLimit = sample.date - recentSpan;
  const int64_t oldestLimit = sample.date - keptSpan;
  std::vector<Sample> kept;
  // Holds indexes rather than pointers, since kept may reallocate as it grows. A day's winner from
  // earlier calls is among the samples again and competes with those that have just passed the
  // two-day limit, so the day's minimum survives repeated thinning.
  std::map<int64_t, size_t> winnerOfDay; // start of day -> index in kept
  for (const Sample &s : samples) {
    if (s.date < oldestLimit)
      continue;
    // The limit is a moment, not a day boundary. With a new sample at noon on Wednesday, Monday's
    // samples before noon shrink to one while those from noon on all stay.
    if (s.date >= recentLimit) {
      kept.push_back(s);
      continue;
    }
    // kept.size() is the index the push_back below will fill. The strict comparison then leaves
    // the earliest of equals: free values 50, 40, 40 keep the second sample.
    const auto [it, added] = winnerOfDay.try_emplace(startOfLocalDay(s.date), kept.size());
    if (added)
      kept.push_back(s);
    else if (s.free < kept[it->second].free)
      kept[it->second] = s;
  }
  std::stable_sort(kept.begin(), kept.end(), sortByDate<Sample, Sample>);
  samples = std::move(kept);
}

void StorageHistory::recordFolders(const FolderSample &measurement) {
  const int64_t dayStart = startOfLocalDay(measurement.date);
  // Runs before the new measurement is added, or it would erase that one too. The last measurement
  // recorded for a day therefore wins.
  std::erase_if(folders,
                [&](const FolderSample &f) { return startOfLocalDay(f.date) == dayStart; });
  folders.push_back(measurement);
  std::stable_sort(folders.begin(), folders.end(), sortByDate<FolderSample, FolderSample>);
  const int64_t oldestLimit = measurement.date - keptSpan;
  std::erase_if(folders, [&](const FolderSample &f) { return f.date < oldestLimit; });
}

std::vector<StorageHistory::Sample> StorageHistory::dailySeries(int days, int64_t now) const {
  // Also a moment within a day, so the first point may cover only part of its day, and 30 days
  // back from noon can touch 31 local days.
  const int64_t limit = now - int64_t(days) * day;
  std::map<int64_t, Sample> perDay;
  for (const Sample &s : samples) {
    if (s.date < limit)
      continue;
    const int64_t start = startOfLocalDay(s.date);
    const auto [it, added] = perDay.try_emplace(start, Sample{start, s.free, s.total});
    if (!added && s.free < it->second.free)
      it->second = Sample{start, s.free, s.total};
  }
  std::vector<Sample> series;
  series.reserve(perDay.size());
  for (const auto &[start, s] : perDay)
    series.push_back(s);
  return series;
}

std::optional<double> StorageHistory::freeSpaceTrend(double days, int64_t now) const {
  const double limit = double(now) - days * double(day);
  std::vector<const Sample *> window;
  for (const Sample &s : samples)
    if (double(s.date) >= limit)
      window.push_back(&s);
  if (window.empty())
    return std::nullopt;
  // Times are counted in days from the first sample, which keeps the squares small and makes the
  // slope come out per day. A lone sample spans nothing and ends at the next check.
  const int64_t first = window.front()->date;
  if (window.back()->date - first < 3 * day)
    return std::nullopt;
  const double n = double(window.size());
  double meanX = 0, meanY = 0;
  for (const Sample *s : window) {
    meanX += double(s->date - first) / double(day);
    meanY += double(s->free);
  }
  meanX /= n;
  meanY /= n;
  // Least squares around the means. Free values 100, 90 and 80 on days 0, 2 and 4 have means 2 and
  // 90, so sxx is 8, sxy is -40 and the slope is -5 bytes per day.
  double sxx = 0, sxy = 0;
  for (const Sample *s : window) {
    const double dx = double(s->date - first) / double(day) - meanX;
    sxx += dx * dx;
    sxy += dx * (double(s->free) - meanY);
  }
  if (!(sxx > 0))
    return std::nullopt;
  return sxy / sxx;
}

std::optional<int64_t> StorageHistory::daysUntilFull(int64_t now) const {
  const std::optional<double> slope = freeSpaceTrend(21, now);
  if (!slope || !(*slope < 0) || samples.empty())
    return std::nullopt;
  const Sample &latest = samples.back();
  // Full means 2 % left, not zero. With 120 GB free of 1000 GB and a slope of -5 GB per day, 100
  // GB remain above that mark, giving 20 days. At or below the mark the answer is 0, but only
  // while the trend falls, as the slope is checked first.
  const double reserve = double(latest.free) - 0.02 * double(latest.total);
  if (reserve <= 0)
    return 0;
  const double d = reserve / -*slope;
  if (!(d <= 365))
    return std::nullopt;
  // A remainder of 0.3 days would round to 0, the answer for a mark already reached, so it is
  // raised to 1.
  return std::max<int64_t>(1, static_cast<int64_t>(std::round(d)));
}

std::vector<StorageHistory::Growth> StorageHistory::folderGrowth(double periodSeconds,
                                                                 int64_t now) const {
  if (folders.size() < 2)
    return {};
  const double target = double(now) - periodSeconds;
  const FolderSample *baseline = nullptr;
  double nearest = 0;
  // Leaves out the last measurement, which would otherwise be compared with itself. For a period
  // of 7 days and older measurements from 10 and 6 days ago, the distances are 3 and 1 days, so
  // the second is the baseline; a tie keeps the older one.
  for (size_t i = 0; i + 1 < folders.size(); ++i) {
    const double distance = std::fabs(double(folders[i].date) - target);
    if (!baseline || distance < nearest) {
      baseline = &folders[i];
      nearest = distance;
    }
  }
  std::vector<Growth> grown;
  for (const auto &[path, size] : folders.back().sizes) {
    // A folder absent from the baseline has no known growth; counting it would report its whole
    // size as new.
    const auto before = baseline->sizes.find(path);
    if (before == baseline->sizes.end())
      continue;
    // The unsigned difference wraps for a folder that shrank, and the cast turns it back into a
    // negative number: 5 - 8 becomes -3, which the next check leaves out.
    const int64_t growth = static_cast<int64_t>(size - before->second);
    if (growth > 0)
      grown.push_back({path, growth, baseline->date});
  }
  std::sort(grown.begin(), grown.end(),
            [](const Growth &a, const Growth &b) { return a.bytes > b.bytes; });
  return grown;
}

std::optional<StorageHistory> StorageHistory::decode(const std::string &json) {
  size_t dropped = 0;
  auto history = decodeEach(json, &dropped);
  if (dropped > 0)
    return std::nullopt;
  return history;
}

namespace {

// A measurement's sizes of paths that are not UTF-8 (a home folder named in Latin-1): JSON keys
// must be UTF-8, so these go beside the "sizes" object as {"pathBytes": [...], "size": n}.
// Readers without this key keep the others.
constexpr const char *pathBytesKey = "sizesByPathBytes";

// One bad element refuses the whole path, since the bytes left over would name a different folder.
std::optional<std::string> bytesOf(const nlohmann::json &value) {
  if (!value.is_array())
    return std::nullopt;
  std::string bytes;
  for (const nlohmann::json &byte : value) {
    const auto number = unsignedNumber(byte);
    if (!number || *number > 255)
      return std::nullopt;
    bytes += static_cast<char>(*number);
  }
  return bytes;
}

std::optional<StorageHistory::Sample> decodeSample(const nlohmann::json &entry) {
  // The keys are checked first because operator[] on a const JSON object has no defined result for
  // a missing key.
  if (!entry.is_object() || !entry.contains("date") || !entry.contains("free") ||
      !entry.contains("total"))
    return std::nullopt;
  const auto date = writtenDate(entry["date"]);
  const auto free = unsignedNumber(entry["free"]);
  const auto total = unsignedNumber(entry["total"]);
  if (!date || !free || !total)
    return std::nullopt;
  return StorageHistory::Sample{*date, *free, *total};
}

// A measurement keeps the sizes that decode; a bad date or sizes that are no object drop it.
std::optional<StorageHistory::FolderSample> decodeFolders(const nlohmann::json &entry,
                                                          size_t *dropped) {
  // A measurement refused here is not counted in dropped; decodeEach adds one for it.
  if (!entry.is_object() || !entry.contains("date") || !entry.contains("sizes"))
    return std::nullopt;
  const auto date = writtenDate(entry["date"]);
  const nlohmann::json &sizes = entry["sizes"];
  if (!date || !sizes.is_object())
    return std::nullopt;
  StorageHistory::FolderSample measurement{*date, {}};
  for (const auto &[path, value] : sizes.items()) {
    if (const auto size = unsignedNumber(value))
      measurement.sizes.emplace(path, *size);
    else
      ++*dropped;
  }
  // Paths that are not UTF-8, by their exact bytes.
  if (const auto byBytes = entry.find(pathBytesKey); byBytes != entry.end()) {
    if (!byBytes->is_array()) {
      ++*dropped;
      return measurement;
    }
    for (const nlohmann::json &item : *byBytes) {
      const auto path = item.is_object() && item.contains("pathBytes") ? bytesOf(item["pathBytes"])
                                                                       : std::nullopt;
      const auto size =
          item.is_object() && item.contains("size") ? unsignedNumber(item["size"]) : std::nullopt;
      if (path && size)
        measurement.sizes.emplace(*path, *size);
      else
        ++*dropped;
    }
  }
  return measurement;
}

} // namespace

// Only adds to dropped, so the caller passes a valid pointer to a count that starts at 0. Text
// that does not parse gives a discarded value instead of an exception, and that is no object
// either.
std::optional<StorageHistory> StorageHistory::decodeEach(const std::string &json, size_t *dropped) {
  const nlohmann::json root = nlohmann::json::parse(json, nullptr, false);
  if (!root.is_object())
    return std::nullopt;
  StorageHistory history;
  const auto samples = root.find("samples");
  if (samples == root.end() || !samples->is_array())
    ++*dropped;
  else
    for (const nlohmann::json &entry : *samples) {
      if (const auto sample = decodeSample(entry))
        history.samples.push_back(*sample);
      else
        ++*dropped;
    }
  const auto folders = root.find("folders");
  if (folders == root.end() || !folders->is_array())
    ++*dropped;
  else
    for (const nlohmann::json &entry : *folders) {
      if (auto measurement = decodeFolders(entry, dropped))
        history.folders.push_back(std::move(*measurement));
      else
        ++*dropped;
    }
  return history;
}

std::optional<std::string> StorageHistory::encode() const {
  nlohmann::json sampleArray = nlohmann::json::array();
  for (const Sample &s : samples)
    sampleArray.push_back({{"date", formatIsoDate(s.date)}, {"free", s.free}, {"total", s.total}});
  nlohmann::json folderArray = nlohmann::json::array();
  for (const FolderSample &f : folders) {
    nlohmann::json sizes = nlohmann::json::object();
    nlohmann::json byBytes = nlohmann::json::array();
    for (const auto &[path, size] : f.sizes) {
      if (isValidUtf8(path)) {
        sizes[path] = size;
        continue;
      }
      nlohmann::json bytes = nlohmann::json::array();
      // Through unsigned char because plain char may be signed: the Latin-1 byte 0xE9 must be
      // written as 233, not -23, for bytesOf to take it back.
      for (const char c : path)
        bytes.push_back(static_cast<unsigned char>(c));
      byBytes.push_back({{"pathBytes", std::move(bytes)}, {"size", size}});
    }
    nlohmann::json measurement = {{"date", formatIsoDate(f.date)}, {"sizes", std::move(sizes)}};
    if (!byBytes.empty())
      measurement[pathBytesKey] = std::move(byBytes);
    folderArray.push_back(std::move(measurement));
  }
  const nlohmann::json root = {{"samples", std::move(sampleArray)},
                               {"folders", std::move(folderArray)}};
  try {
    return root.dump();
  } catch (const nlohmann::json::type_error &) {
    return std::nullopt; // a key or value that is not UTF-8
  }
}

StorageHistory StorageHistory::load(const std::string &path) {
  const std::optional<std::string> text = readWholeFile(path, nullptr, historyReadLimit);
  if (!text)
    return {};
  size_t dropped = 0;
  return decodeEach(*text, &dropped).value_or(StorageHistory{});
}

int StorageHistory::save(const std::string &path) const {
  const std::string parent = parentFolder(path);
  if (!parent.empty() && !paths::makeFolders(parent))
    return errno;
  // Encoded before the existing file is touched, so a failure here leaves it where it is.
  const std::optional<std::string> bytes = encode();
  if (!bytes)
    return EILSEQ;
  int readError = 0;
  const std::optional<std::string> existing = readWholeFile(path, &readError, historyReadLimit);
  // A missing file has nothing to keep. One that exists but cannot be read counts as damaged,
  // since its content is unknown.
  const bool damaged = existing ? !decode(*existing) : readError != ENOENT;
  if (damaged) {
    const std::string aside = path + ".damaged-" + formatIsoDate(std::time(nullptr));
    // Never written over before what it held is kept.
    if (const int error = setAside(
            path, [&](int n) { return n == 1 ? aside : aside + "-" + std::to_string(n); }, nullptr))
      return error;
  }
  return writeFileAtomically(path, *bytes, 0600);
}

} // namespace baylark
