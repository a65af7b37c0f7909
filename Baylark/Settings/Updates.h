#pragma once
#include <QObject>
#include <functional>
#include <memory>

namespace baylark {

// What the application needs of an update framework. Linux programs are updated by whatever
// installed them (the distribution's package manager, Flatpak, a newer AppImage), so this build
// has no controller; one would have to verify what it downloads before running it.
class UpdateController {
public:
  virtual ~UpdateController() = default;
  virtual bool automaticallyChecks() const = 0;
  virtual void setAutomaticallyChecks(bool on) = 0;
  virtual bool automaticallyDownloads() const = 0;
  virtual void setAutomaticallyDownloads(bool on) = 0;
  // `handler` runs once at once and on every change of whether a check can start, on any thread.
  virtual void observeCanCheck(std::function<void(bool canCheck)> handler) = 0;
  // Runs the framework's own check and its own dialogs.
  virtual void checkForUpdates() = 0;
};

// The application's view of the update framework: whether a check can start now, and the two
// automatic settings, which write through to the controller on every write. Without a
// controller the flags only keep their values and nothing offers a check. Main thread.
class Updates final : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool canCheck READ canCheck NOTIFY canCheckChanged)
  Q_PROPERTY(bool automaticChecks READ automaticChecks WRITE setAutomaticChecks NOTIFY
                 automaticChecksChanged)
  Q_PROPERTY(bool automaticInstalls READ automaticInstalls WRITE setAutomaticInstalls NOTIFY
                 automaticInstallsChanged)
  Q_PROPERTY(bool hasController READ hasController CONSTANT)

public:
  explicit Updates(std::unique_ptr<UpdateController> controller, QObject *parent = nullptr);
  ~Updates() override;

  bool canCheck() const { return canCheck_; }
  bool automaticChecks() const { return automaticChecks_; }
  void setAutomaticChecks(bool on);
  bool automaticInstalls() const { return automaticInstalls_; }
  void setAutomaticInstalls(bool on);
  bool hasController() const { return controller_ != nullptr; }
  UpdateController *controller() const { return controller_.get(); }
  // The controller's check; nothing without one.
  Q_INVOKABLE void checkForUpdates();

signals:
  void canCheckChanged();
  void automaticChecksChanged();
  void automaticInstallsChanged();

private:
  void setCanCheck(bool can);
  // Stores one automatic setting and writes it through to the controller.
  void writeAutomatic(bool &stored, bool on, void (UpdateController::*write)(bool),
                      void (Updates::*changed)());

  std::unique_ptr<UpdateController> controller_;
  bool canCheck_ = false;
  bool automaticChecks_ = false;
  bool automaticInstalls_ = false;
};

} // namespace baylark
