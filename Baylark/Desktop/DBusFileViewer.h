#pragma once
#include <QDBusConnection>
#include <functional>
#include <string>

namespace baylark {

// Shows files selected in the desktop's file manager through org.freedesktop.FileManager1
// (ShowItems). The call is asynchronous; when no file manager answers, the fallback opens the
// file's folder instead. Main thread (needs its event loop for the reply).
class DBusFileViewer {
public:
  static constexpr char service[] = "org.freedesktop.FileManager1";
  static constexpr char path[] = "/org/freedesktop/FileManager1";

  using Fallback = std::function<void(const std::string &path)>;
  explicit DBusFileViewer(QDBusConnection connection = QDBusConnection::sessionBus(),
                          Fallback fallback = {});

  void reveal(const std::string &file) const;

private:
  QDBusConnection connection_;
  Fallback fallback_;
};

} // namespace baylark
