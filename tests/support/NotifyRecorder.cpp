/*
 * Connects one slot to the notify signals of an object's properties and turns the index of the
 * signal that fired back into a property name.
 */
#include "support/NotifyRecorder.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <algorithm>

namespace bltest {

NotifyRecorder::NotifyRecorder(QObject *observed) {
  const QMetaObject *meta = observed->metaObject();
  const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("record()"));
  // Starting at propertyOffset() leaves out inherited properties such as objectName.
  for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
    const QMetaProperty property = meta->property(i);
    if (!property.hasNotifySignal())
      continue;
    propertyOfSignal_[property.notifySignalIndex()] = property.name();
    // A direct connection runs record() inside the emit, which keeps the events in emission order.
    connect(observed, property.notifySignal(), this, slot, Qt::DirectConnection);
  }
}

int NotifyRecorder::count(const std::string &property) const {
  return static_cast<int>(std::count(events_.begin(), events_.end(), property));
}

void NotifyRecorder::record() {
  // senderSignalIndex() means something only while a signal is calling this slot; an index not in
  // the map is logged as "?".
  const auto found = propertyOfSignal_.find(senderSignalIndex());
  events_.push_back(found == propertyOfSignal_.end() ? "?" : found->second);
}

} // namespace bltest
