#include "ReloadListener.h"

#include "WidgetReload.h"

namespace baylark::widget {

ReloadListener::ReloadListener(QDBusConnection bus, QObject *parent) : QObject(parent) {
  if (!bus.isConnected())
    return; // no session bus: the folder watch and the half-hourly reload still refresh
  listening_ = bus.connect(QString(), QString::fromLatin1(widgetReload::objectPath),
                           QString::fromLatin1(widgetReload::interfaceName),
                           QString::fromLatin1(widgetReload::signalName), this,
                           SLOT(onReloadTimelines(QString)));
}

void ReloadListener::onReloadTimelines(const QString &kind) {
  if (kind == QLatin1String(widgetReload::storageKind))
    emit reloadRequested();
}

} // namespace baylark::widget
