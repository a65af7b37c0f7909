#pragma once
#include <QObject>
#include <QPointer>
#include <optional>

#include "AppModel.h"

namespace baylark::shell {

// Clears the model's toast a lifetime after it was shown, unless another toast (another text or
// severity) replaced it by then; the replacing one gets a lifetime of its own. Setting the same
// text again does not extend it (the model notifies only changes). Waits on the model's executor,
// so tests run it in virtual time. Main thread.
class ToastExpiry final : public QObject {
  Q_OBJECT
public:
  explicit ToastExpiry(AppModel &model, double lifetime, QObject *parent = nullptr);
  ~ToastExpiry() override;

private:
  void restart();

  QPointer<AppModel> model_;
  double lifetime_;
  std::optional<TaskHandle> timer_;
};

} // namespace baylark::shell
