/*
 * Turns the model, the monitor's history and the remembered scans into figures for QML. Change
 * signals run through `reload` into `recompute`, which takes one snapshot and emits `changed`; the
 * getters then word that snapshot on demand. While the screen is hidden `recompute` returns at
 * once, so `appeared` must run before there are figures, and it catches up on what changed
 * meanwhile.
 */
#include "HomePresenter.h"

#include <QDateTime>

#include "HomeScreen.h"
#include "Kit/QtText.h"

namespace baylark {
HomePresenter::HomePresenter(AppModel &model, StorageMonitor &monitor, std::function<double()> now,
                             QObject *parent)
    : QObject(parent), model_(&model), monitor_(&monitor), now_(std::move(now)), headroom_(model) {
  // One loop over a braced list works because the three signals share a signature.
  for (auto signal :
       {&AppModel::volumesChanged, &AppModel::hasFullDiskAccessChanged, &AppModel::phaseChanged})
    connect(model_, signal, this, &HomePresenter::reload);
  // The remembered scans live in the preferences, not in the model's signals, so they need a
  // connection of their own.
  connect(model.env().prefs.get(), &Prefs::lastScansChanged, this, &HomePresenter::reload);
}

void HomePresenter::followHistory() {
  // `appeared` calls this at each showing; the flag keeps the connection single, since a second
  // one would recompute twice per change.
  if (followsHistory_ || !monitor_)
    return;
  followsHistory_ = true;
  connect(monitor_, &StorageMonitor::historyChanged, this, &HomePresenter::reload);
}

TextContext HomePresenter::text() const { return model_ ? model_->textContext() : TextContext(); }

void HomePresenter::reload() { recompute(); }

void HomePresenter::recompute() {
  // Nothing is read (the volumes, the monitor's history) while the screen is not shown.
  if (!shown_)
    return;
  // Both are cleared first, so a vanished volume or an emptied scan list does not leave its old
  // figures behind.
  volume_.reset();
  lastScan_.reset();
  if (model_) {
    volume_ = VolumeFigures::startupVolume(model_->volumes(), *model_->env().volumes);
    const auto scans = model_->env().prefs->lastScans();
    if (!scans.empty())
      lastScan_ = scans.front();
  }
  history_ = monitor_ ? monitor_->history() : StorageHistory{};
  // The path goes to the card before `changed` goes out. A card that already holds a volume
  // ignores the new path until `forget` is called.
  headroom_.setVolumePath(volumePath());
  emit changed();
}

QString HomePresenter::volumePath() const { return volume_ ? q(volume_->path) : QString(); }
// Without a volume the share is 0, and `gradientSpan` is computed from that same 0.
double HomePresenter::usedFraction() const {
  return volume_ ? VolumeFigures::usedFraction(*volume_) : 0;
}
double HomePresenter::gradientSpan() const { return VolumeFigures::gradientSpan(usedFraction()); }
QString HomePresenter::usedText() const {
  return volume_ ? q(text().bytes(VolumeFigures::usedBytes(*volume_))) : QString();
}
QString HomePresenter::ringCaption() const {
  return volume_ ? q(VolumeFigures::ringCaption(*volume_, text())) : QString();
}
QString HomePresenter::ringValue() const {
  return volume_ ? q(VolumeFigures::ringValue(*volume_, text())) : QString();
}
QString HomePresenter::availableLine() const {
  return volume_ ? q(VolumeFigures::availableLine(*volume_, text())) : QString();
}
QString HomePresenter::lastScanTitle() const {
  return lastScan_ ? q(HomeScreen::lastScanTitle(*lastScan_, now_(), text())) : QString();
}
QString HomePresenter::lastScanDetail() const {
  return lastScan_ ? q(HomeScreen::lastScanDetail(*lastScan_, text())) : QString();
}
// The forecast takes whole seconds, so the clock's fraction is cut off here.
QString HomePresenter::forecastText() const {
  return q(VolumeFigures::forecastText(history_, static_cast<int64_t>(now_()), text()));
}
// Read live from the model, not from the snapshot, but QML is told of a change only by
// `recompute`, so a change behind a hidden screen shows at the next `appeared`.
bool HomePresenter::hasFullDiskAccess() const { return model_ && model_->hasFullDiskAccess(); }

void HomePresenter::appeared() {
  // The history is followed from the first showing on, not from construction.
  followHistory();
  // Set before the volumes are read: a `volumesChanged` sent during the read, or the closing
  // `recompute`, would otherwise be dropped.
  shown_ = true;
  if (model_)
    machineName_ = q(HomeScreen::machineName(model_->env().desktop.prettyHostName(),
                                             model_->env().hostName(), text()));
  // The card keeps the figures of the volume it is first given while the screen shows.
  headroom_.forget();
  if (model_)
    model_->readVolumes();
  recompute();
}

// The snapshot and the connections stay; the signals that still arrive end at the check in
// `recompute`.
void HomePresenter::disappeared() { shown_ = false; }

void HomePresenter::scanStartupDisk() {
  if (model_)
    model_->scan(model_->env().startupTarget(), false);
}

void HomePresenter::scanHomeFolder() {
  if (model_)
    model_->scan(model_->env().homeTarget(), false);
}

void HomePresenter::chooseFolder() {
  if (model_)
    model_->chooseFolderAndScan();
}

void HomePresenter::rescanLast() {
  // `lastScan_` comes from the latest snapshot, so this repeats the scan the card is showing.
  if (model_ && lastScan_)
    model_->scan(HomeScreen::rescanTarget(*lastScan_, model_->env()), false);
}

void HomePresenter::openTrends() {
  if (model_)
    model_->show(Screen::Kind::trends);
}

} // namespace baylark
