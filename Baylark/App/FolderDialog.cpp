/*
 * Asks the user for one folder in a dialog that does not block the caller, and passes the absolute
 * path, or nothing on cancel, to a callback.
 */
#include "FolderDialog.h"

#include <QDir>
#include <QFileDialog>

namespace baylark::shell {

void FolderDialog::chooseFolder(const std::string &prompt,
                                std::function<void(std::optional<std::string>)> done) {
  auto *dialog = new QFileDialog(nullptr, QString(), QDir::homePath());
  // The dialog has no parent, so closing it is what frees it.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(prompt));
  dialog->setWindowModality(Qt::ApplicationModal);
  // Exactly one of the two answers reaches `done`.
  auto answer = std::make_shared<std::function<void(std::optional<std::string>)>>(std::move(done));
  // Both lambdas share one function object; whichever runs first empties it, so a later signal
  // finds nothing to call.
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [answer](const QString &path) {
    if (auto reply = std::exchange(*answer, {}))
      reply(QDir(path).absolutePath().toStdString());
  });
  QObject::connect(dialog, &QFileDialog::rejected, dialog, [answer] {
    if (auto reply = std::exchange(*answer, {}))
      reply(std::nullopt);
  });
  dialog->open();
}

} // namespace baylark::shell
