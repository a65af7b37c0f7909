/*
 * Holds the headroom card's figures for one volume, taken once. The model and the path may arrive
 * in either order: each setter calls `capture`, which does the work when both are there. From then
 * on `volume_` is filled, so further calls keep the figures and only signal.
 */
#include "HeadroomPresenter.h"

#include "HomeScreen.h"

namespace baylark {

void HeadroomPresenter::setModel(QObject *model) {
  model_ = qobject_cast<AppModel *>(model);
  capture();
}

void HeadroomPresenter::setVolumePath(const QString &path) {
  volumePath_ = path;
  capture();
}

void HeadroomPresenter::capture() {
  if (!model_ || volumePath_.isEmpty() || volume_) {
    emit changed();
    return;
  }
  const std::string path = volumePath_.toStdString();
  // The model's own list is asked first; a path it does not list is looked up through the
  // environment.
  for (const VolumeInfo &volume : model_->volumes())
    if (volume.path == path)
      volume_ = volume;
  if (!volume_)
    volume_ = model_->env().volumes->volumeAt(path);
  if (volume_) {
    const TextContext text = (model_ ? model_->textContext() : TextContext());
    update_ = Headroom::updateRow(*volume_, text);
    headroom_ = Headroom::headroomRow(*volume_, text);
    freeUpLabel_ = Headroom::freeUpLabel(*volume_, text);
  }
  emit changed();
}

void HeadroomPresenter::freeUp() {
  if (!model_ || !volume_)
    return;
  // A volume without a goal leaves the model untouched.
  if (const auto goal = Headroom::goal(*volume_))
    Headroom::freeUp(*model_, *goal);
}

} // namespace baylark
