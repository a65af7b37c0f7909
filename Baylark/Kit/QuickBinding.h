#pragma once
#include <QObject>
#include <QPointer>
#include <vector>

namespace baylark {

// Points a view at another object, dropping its connections to the one before. False (and
// nothing done) when it already points there.
template <class T>
bool rebind(QPointer<T> &current, T *next, std::vector<QMetaObject::Connection> &connections) {
  if (next == current.data())
    return false;
  for (const auto &connection : connections)
    QObject::disconnect(connection);
  connections.clear();
  current = next;
  return true;
}

} // namespace baylark
