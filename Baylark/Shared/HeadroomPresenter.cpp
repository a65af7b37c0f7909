/*
 * Takes a snapshot of one volume's figures and holds the card's finished lines until forget() is
 * called. Setting a path triggers capture(), which does nothing but signal while a snapshot is
 * held.
 */
#include "HeadroomPresenter.h"

namespace baylark {

HeadroomPresenter::HeadroomPresenter(AppModel &model, QObject *parent)
    : QObject(parent), model_(&model) {}

void HeadroomPresenter::setVolumePath(const QString &path) {
  volumePath_ = path;
  capture();
}

void HeadroomPresenter::forget() {
  volume_.reset();
  update_ = {};
  headroom_ = {};
  freeUpLabel_.clear();
  emit changed();
}

void HeadroomPresenter::capture() {
  if (!model_ || volumePath_.isEmpty() || volume_) {
    emit changed();
    return;
  }
  const std::string path = volumePath_.toStdString();
  for (const VolumeInfo &volume : model_->volumes())
    if (volume.path == path)
      volume_ = volume;
  // The model's list is preferred; the volume is read directly only when no entry has this path.
  if (!volume_)
    volume_ = model_->env().volumes->volumeAt(path);
  if (volume_) {
    const TextContext text = model_->textContext();
    update_ = HeadroomLine(Headroom::updateRow(*volume_, text));
    headroom_ = HeadroomLine(Headroom::headroomRow(*volume_, text));
    freeUpLabel_ = Headroom::freeUpLabel(*volume_, text);
  }
  emit changed();
}

void HeadroomPresenter::freeUp() {
  if (!model_ || !volume_)
    return;
  // The goal comes from the snapshot, so it matches the shortfall on the label.
  if (const auto goal = Headroom::goal(*volume_))
    Headroom::freeUp(*model_, *goal);
}

} // namespace baylark
