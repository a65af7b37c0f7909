#pragma once
#include <functional>
#include <string>

namespace baylark {

// One notification as the storage monitor hands it to the desktop.
struct NotificationRequest {
  std::string identifier; // a newer request with the same identifier replaces the shown one
  std::string title;
  std::string body; // plain text; the center escapes it where the server reads markup
  std::string link; // opened when the user clicks the notification
  std::string threadIdentifier;
  bool operator==(const NotificationRequest &) const = default;
};

// The desktop's notification service. The live one speaks org.freedesktop.Notifications
// (BaylarkDesktop); tests use a recorder. Main thread; nothing here blocks or reports an error:
// a missing or failing server drops the notification quietly.
class NotificationCenter {
public:
  virtual ~NotificationCenter() = default;
  virtual void add(const NotificationRequest &request) = 0;
  // Permission is granted when a notification server answers; `done` gets the answer on the
  // main thread.
  virtual void requestAuthorization(std::function<void(bool granted)> done) = 0;
  // Where the link of a clicked notification goes (the application routes it to the model).
  virtual void setLinkHandler(std::function<void(const std::string &link)> handler) = 0;
};

} // namespace baylark
