/*
 * Keeps one timer on the model's executor, replaced whenever the toast changes, that clears the
 * toast when it runs out.
 */
#include "ToastExpiry.h"

namespace baylark::shell {

ToastExpiry::ToastExpiry(AppModel &model, double lifetime, QObject *parent)
    : QObject(parent), model_(&model), lifetime_(lifetime) {
  // A new severity with the same text is another toast too.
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
  // The callback keeps this copy, so a timer that still fires spares a toast other than its own.
  const std::optional<Toast> shown = model_->toast();
  const QPointer<AppModel> model = model_;
  timer_ = model_->env().executor->after(lifetime_, [model, shown] {
    if (model && model->toast() == shown)
      model->clearToast();
  });
}

} // namespace baylark::shell
