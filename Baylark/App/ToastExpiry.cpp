/*
 * Clears the model's toast once its lifetime has passed, counting afresh at each toast change.
 */
#include "ToastExpiry.h"

namespace baylark::shell {

ToastExpiry::ToastExpiry(AppModel &model, double lifetime, QObject *parent)
    : QObject(parent), model_(&model), lifetime_(lifetime) {
  connect(&model, &AppModel::toastChanged, this, &ToastExpiry::restart);
  restart();
}

ToastExpiry::~ToastExpiry() {
  if (timer_)
    timer_->cancel();
}

void ToastExpiry::restart() {
  if (timer_)
    timer_->cancel();
  timer_.reset();
  if (!model_ || !model_->toast())
    return;
  // The timer keeps a copy of the text, so if it fires after another text has replaced this one,
  // the newer toast stays.
  const QString shown = *model_->toast();
  const QPointer<AppModel> model = model_;
  timer_ = model_->env().executor->after(lifetime_, [model, shown] {
    if (model && model->toast() == shown)
      model->setToast(std::nullopt);
  });
}

} // namespace baylark::shell
