#pragma once
#include <QDBusConnection>

#include "WidgetCenter.h"

namespace baylark {

// The widget's reload request: one signal on the session bus, named in WidgetReload.h, whose
// argument is the widget kind. Sent and forgotten: no widget listening is not an error.
class DBusWidgetCenter final : public WidgetCenter {
public:
  explicit DBusWidgetCenter(QDBusConnection connection = QDBusConnection::sessionBus());
  void reloadTimelines(const std::string &kind) override;

private:
  QDBusConnection connection_;
};

} // namespace baylark
