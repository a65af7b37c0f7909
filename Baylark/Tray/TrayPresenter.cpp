/*
 * Keeps one stored panel built from the model's volumes, the monitor's history and the clock, and
 * lets the getters answer QML from it. Model and monitor signals lead to update(), which rebuilds
 * the whole panel and then emits changed. A refresh keeps its volume reading in unhanded_, which
 * stands in for the model's list until handVolumesToModel passes it on. Commands go the other way,
 * to the model or out as signals.
 */
#include "TrayPresenter.h"

namespace baylark {

TrayPresenter::TrayPresenter(AppModel &model, StorageMonitor &monitor, std::function<double()> now,
                             QObject *parent)
    : QObject(parent), model_(&model), monitor_(&monitor), now_(std::move(now)) {
  // Nothing is computed on construction: the panel keeps its empty defaults until one of these
  // signals or refresh() arrives.
  for (auto signal : {&AppModel::volumesChanged, &AppModel::treeChanged, &AppModel::phaseChanged,
                      &AppModel::matchesChanged})
    connect(&model, signal, this, &TrayPresenter::update);
  connect(&monitor, &StorageMonitor::historyChanged, this, &TrayPresenter::update);
}

void TrayPresenter::update() {
  if (!model_)
    return;
  const ModelEnv &env = model_->env();
  const std::string startupPath = env.volumes->startupVolumePath();
  std::optional<VolumeInfo> startup;
  // A reading the model does not have yet wins over the model's own, older list.
  for (const VolumeInfo &volume : unhanded_ ? *unhanded_ : model_->volumes())
    if (volume.path == startupPath) {
      startup = volume;
      break;
    }
  panel_ = TrayFigures::panel(
      env.startupTarget().name, startup, monitor_ ? monitor_->history() : StorageHistory{},
      static_cast<int64_t>(now_()), model_->reclaimable(), model_->textContext());
  emit changed();
}

QString TrayPresenter::title() const { return QString::fromStdString(panel_.title); }

QString TrayPresenter::caption() const {
  return QString::fromStdString(panel_.caption.value_or(""));
}

bool TrayPresenter::showBar() const { return panel_.usedFraction.has_value(); }

double TrayPresenter::usedFraction() const { return panel_.usedFraction.value_or(0); }

QString TrayPresenter::forecast() const { return QString::fromStdString(panel_.forecast); }

QString TrayPresenter::reclaim() const {
  return QString::fromStdString(panel_.reclaim.value_or(""));
}

void TrayPresenter::refresh() {
  if (!model_)
    return;
  unhanded_ = model_->env().volumes->mountedVolumes();
  update();
}

void TrayPresenter::handVolumesToModel() {
  if (!model_ || !unhanded_)
    return;
  std::vector<VolumeInfo> volumes = std::move(*unhanded_);
  // Cleared before the model is called: if the call leads to volumesChanged, update() must already
  // read the model's list.
  unhanded_.reset();
  model_->updateVolumes(std::move(volumes));
}

void TrayPresenter::openMain(const QString &screen) {
  // Emitted before the model is checked, so the window is requested even when the model is gone.
  emit mainWindowRequested();
  if (!model_)
    return;
  // Any name other than these two opens explore.
  const Screen::Kind kind = screen == QLatin1String("reclaim")  ? Screen::Kind::reclaim
                            : screen == QLatin1String("trends") ? Screen::Kind::trends
                                                                : Screen::Kind::explore;
  switch (TrayFigures::openAction(kind, model_->phase())) {
  case TrayFigures::OpenAction::reclaimLink:
    model_->handleURL(QString::fromLatin1(TrayFigures::reclaimLink));
    return;
  case TrayFigures::OpenAction::reclaimAfterScan:
    model_->showOnceScanned(Screen::Kind::reclaim);
    return;
  case TrayFigures::OpenAction::showScreen:
    model_->show(kind);
    return;
  }
}

void TrayPresenter::rescan() {
  if (model_)
    model_->scan(model_->target(), true);
}

void TrayPresenter::quit() { emit quitRequested(); }

} // namespace baylark
