/*
 * Turns a Reconciliation into what the System Data screen draws. systemDataParts lists the parts
 * in bar order, barLayout turns their byte counts into positions, and the other functions pick the
 * state and the wording. Segments and parts are matched by index, so the bytes must be handed to
 * barLayout in the parts' order. No state is kept here; reconcileOnAppear is the one function that
 * acts on the model.
 */
#include "SystemDataFigures.h"

#include <algorithm>
#include <numeric>

#include "Kit/PathDisplay.h"

namespace baylark {

namespace {

constexpr Rgb dataColor{0.55f, 0.49f, 0.96f};
constexpr Rgb hiddenColor{0.75f, 0.45f, 0.85f};
constexpr Rgb volumeColor{0.6f, 0.64f, 0.7f};
constexpr Rgb reservedColor{0.47f, 0.52f, 0.6f};
// Dims the hidden part and the rest in the bar. The rest shares volumeColor with the mounted
// volumes, so this is what sets it apart from them.
constexpr double hiddenOpacity = 0.55;

// The texts are kept in English and go through TextContext only when used, so the table itself can
// be constant.
struct RoleText {
  const char *role;
  const char *title;
  const char *detail;
};
// Recovery and Update have no Linux counterpart: no volume gets them, the rows stay for a
// reconciliation that names them.
constexpr RoleText roleTexts[] = {
    {"System", "System (root file system)",
     "Programs and system files; removing packages shrinks it."},
    {"VM", "Swap space", "Memory the system pages out; its size is fixed."},
    {"Preboot", "Boot files", "Kernels and the boot loader."},
    {"Recovery", "Recovery", "Used to repair or reinstall the system."},
    {"Update", "Software updates", "Prepared updates waiting to be installed."},
};

// Only the first role counts and it must match exactly: {"VM", "Preboot"} is swap space, while an
// unknown first role gives null even if a known one follows. The pointer is into the static table
// and stays valid.
const RoleText *roleText(const std::vector<std::string> &roles) {
  if (roles.empty())
    return nullptr;
  for (const RoleText &entry : roleTexts)
    if (roles.front() == entry.role)
      return &entry;
  return nullptr;
}

// Takes a title and detail already put through the text context, and derives the size and tooltip
// from the same bytes so that they agree.
SystemDataPart part(std::string id, std::string title, uint64_t bytes, Rgb color,
                    std::string detail, const TextContext &text) {
  SystemDataPart made{std::move(id), std::move(title), bytes, color, 1, std::move(detail), {}, {}};
  made.size = text.bytes(bytes);
  // Reads made.title because the title parameter has been moved from by now.
  made.tooltip = made.title + " \u00B7 " + made.size;
  return made;
}

} // namespace

std::string volumeTitle(const std::string &name, const std::vector<std::string> &roles,
                        const TextContext &text) {
  if (const RoleText *known = roleText(roles))
    return text.text(known->title);
  return singleLine(name);
}

std::string volumeDetail(const std::vector<std::string> &roles, const TextContext &text) {
  if (const RoleText *known = roleText(roles))
    return text.text(known->detail);
  // Without a known first role the raw roles are shown; a volume with no roles gets an empty
  // detail.
  std::string joined;
  for (const std::string &role : roles)
    joined += (joined.empty() ? "" : ", ") + role;
  return singleLine(joined);
}

std::vector<SystemDataPart> systemDataParts(const Reconciliation &reconciliation,
                                            const std::string &startupName,
                                            const TextContext &text) {
  std::vector<SystemDataPart> parts;
  if (const auto data = reconciliation.dataVolume()) {
    // Tests whether there was a scan, not how much it found: a scan that counted 0 bytes still
    // splits the volume in two.
    if (!reconciliation.scanned) {
      parts.push_back(part("data", text.text("Your data volume"), data->used, dataColor,
                           text.format("Scan %@ to split this into visible and hidden space.",
                                       {singleLine(startupName)}),
                           text));
    } else {
      parts.push_back(part("files", text.text("Your files and apps"), *reconciliation.scanned,
                           dataColor, text.text("Everything Baylark can see and map."), text));
      // Added even when the hidden bytes are unknown or 0, so a scanned disk shows both halves.
      SystemDataPart hidden =
          part("hidden", text.text("Not visible without admin access"),
               reconciliation.hiddenBytes().value_or(0), hiddenColor,
               text.text("Root-only folders, local snapshots and file system metadata."), text);
      hidden.segmentOpacity = hiddenOpacity;
      parts.push_back(std::move(hidden));
    }
  }
  for (const Reconciliation::Volume &volume : reconciliation.otherVolumes()) {
    // An empty volume would still take segmentMinimum in the bar and a row in the list.
    if (volume.used == 0)
      continue;
    // Roles are added so that volumes sharing a name can still differ: "disk" with the role "VM"
    // becomes "diskVM". The presenter uses the id as the row's key.
    std::string id = volume.name;
    for (const std::string &role : volume.roles)
      id += role;
    parts.push_back(part(std::move(id), volumeTitle(volume.name, volume.roles, text), volume.used,
                         volumeColor, volumeDetail(volume.roles, text), text));
  }
  // The whole picture: what no file system counts as used or free still has a part, so the
  // parts and the free space add up to the disk.
  uint64_t reserved = 0;
  // There is no test on used here, so a volume skipped above for using nothing still brings in its
  // reserve.
  for (const Reconciliation::Volume &volume : reconciliation.volumes)
    reserved += volume.reserved;
  if (reserved > 0)
    parts.push_back(part("reserved", text.text("Reserved for the administrator"), reserved,
                         reservedColor,
                         text.text("Blocks file systems such as ext4 keep back so the system still "
                                   "works on a full disk; df leaves them out of the free space."),
                         text));
  uint64_t shown = 0;
  for (const SystemDataPart &made : parts)
    shown += made.bytes;
  const uint64_t used = reconciliation.containerUsed();
  // The comparison comes first because the subtraction is unsigned and would wrap. With 500 GB
  // used and 460 GB in parts the rest is 40 GB; if the parts already reach the used bytes, no rest
  // is added.
  if (used > shown) {
    SystemDataPart rest =
        part("rest", text.text("Everything else"), used - shown, volumeColor,
             text.text("Partitions that are not mounted, space no partition uses and what file "
                       "systems keep for themselves."),
             text);
    rest.segmentOpacity = hiddenOpacity;
    parts.push_back(std::move(rest));
  }
  return parts;
}

// For a width of 100, a capacity of 1000 and bytes {500, 1}, the segments are 50 and 2 wide, the
// second raised from 0.1. They start at 0 and 52, and the track runs from 56 for the remaining 44.
BarLayout barLayout(const std::vector<uint64_t> &bytes, uint64_t capacity, double width) {
  BarLayout layout;
  width = std::max(0.0, width);
  const size_t count = bytes.size();
  // Returning here also keeps count - 1 below from wrapping.
  if (count == 0) {
    layout.trackWidth = width;
    return layout;
  }
  const double total = static_cast<double>(std::max<uint64_t>(capacity, 1));
  std::vector<double> widths;
  for (const uint64_t part : bytes)
    widths.push_back(std::max(segmentMinimum, width * static_cast<double>(part) / total));
  const double natural = std::accumulate(widths.begin(), widths.end(), 0.0);
  double gap = barGap;
  // Counts a gap after every segment, the last one included, because a visible track needs one
  // before it.
  if (natural + gap * static_cast<double>(count) > width) {
    // No room for the track: the segments share the whole bar, gaps only between them.
    const double gaps = static_cast<double>(count - 1);
    // Gaps may take at most half the bar. Three segments in a width of 4 would need 4 points of
    // gaps, so each gap shrinks from 2 to 1.
    if (gaps > 0 && gap * gaps > width / 2)
      gap = width / 2 / gaps;
    // natural is never 0, as each segment is at least segmentMinimum wide. With a width of 10 and
    // segments 9, 2 and 2, the gaps take 4 and the scale is 6 / 13.
    const double scale = (width - gap * gaps) / natural;
    for (double &segment : widths)
      segment *= scale;
  }
  double x = 0;
  for (const double segment : widths) {
    layout.segments.push_back({x, segment});
    x += segment + gap;
  }
  // In a squeezed bar x ends one gap past the last segment, beyond the width; the limit puts an
  // empty track at the bar's end.
  layout.trackX = std::min(x, width);
  layout.trackWidth = width - layout.trackX;
  return layout;
}

// A held reconciliation wins over an error, so a later failure leaves the figures on screen. With
// neither, the screen counts as loading.
SystemDataState systemDataState(bool hasReconciliation, bool hasError) {
  if (hasReconciliation)
    return SystemDataState::loaded;
  return hasError ? SystemDataState::failed : SystemDataState::loading;
}

// No scan and a scan of 0 bytes are different values here, so going from one to the other asks
// again.
bool shouldReconcile(const std::optional<Reconciliation> &held,
                     std::optional<uint64_t> scannedNow) {
  return !held || held->scanned != scannedNow;
}

// The error is not looked at: after a failure with nothing held, the next appearance asks again.
bool reconcileOnAppear(AppModel &model) {
  if (!shouldReconcile(model.reconciliation(), model.startupScanned()))
    return false;
  model.reconcileSystemData();
  return true;
}

// The pieces fill DiskUsageLine by position. The spaces belong to the texts, since joined adds
// none.
DiskUsageLine diskUsageLine(const Reconciliation &reconciliation, const TextContext &text) {
  return {text.bytes(reconciliation.containerUsed()),   text.text(" used of "),
          text.bytes(reconciliation.containerCapacity), " \u00B7 ",
          text.bytes(reconciliation.containerFree),     text.text(" free")};
}

std::vector<SystemDataExplanation> systemDataExplanations(size_t snapshots,
                                                          const TextContext &text) {
  return {
      {"internaldrive", text.text("df shows less than the free space"),
       text.text("File systems such as ext4 keep blocks reserved for the administrator; df leaves "
                 "them out.")},
      {"clock.arrow.circlepath",
       text.format(countedKey("%lld snapshot", "%lld snapshots", snapshots),
                   {std::to_string(snapshots)}),
       text.text(snapshots > 0 ? "btrfs snapshots pin deleted files until the snapshot is deleted."
                               : "No local snapshot is holding space right now.")},
      {"lock.fill", text.text("Some folders need admin access"),
       text.text("System caches, other users and diagnostic data are root-only.")},
      {"cpu", text.text("The system keeps its own partitions"),
       text.text("Boot files, the EFI partition and swap live outside your data.")},
  };
}

// Filled by position, so the order must follow the struct's fields. The symbol is an icon name and
// is not translated.
SystemDataTexts systemDataTexts(const TextContext &text) {
  return {text.text("System Data, explained"),
          text.text("Files, df and Disks each count differently. Here is the whole picture."),
          text.text("Reading the startup disk\u2026"),
          text.text("Could not read the startup disk"),
          "exclamationmark.triangle",
          text.text("Startup disk"),
          text.text("Why the numbers differ")};
}

} // namespace baylark
