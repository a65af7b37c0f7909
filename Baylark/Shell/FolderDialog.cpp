/*
 * Asks for one folder or several without blocking: each call opens an application-modal dialog,
 * returns at once, and hands the answer to `done` later, from the event loop. The dialog deletes
 * itself on close. Its signal handlers share the callback and empty it as they take it, so a
 * second signal finds nothing left to call. A cancelled dialog answers nullopt.
 */
#include "FolderDialog.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QFileDialog>

namespace baylark::shell {

void FolderDialog::chooseFolder(const std::string &prompt,
                                std::function<void(std::optional<std::string>)> done) {
  auto *dialog = new QFileDialog(nullptr, QString(), QDir::homePath());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(prompt));
  dialog->setWindowModality(Qt::ApplicationModal);
  // Exactly one of the two answers reaches `done`.
  auto answer = std::make_shared<std::function<void(std::optional<std::string>)>>(std::move(done));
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

void FolderDialog::chooseFolders(
    const std::string &prompt, std::function<void(std::optional<std::vector<std::string>>)> done) {
  auto *dialog = new QFileDialog(nullptr, QString(), QDir::homePath());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(prompt));
  dialog->setWindowModality(Qt::ApplicationModal);
  // The views exist as child widgets only when Qt draws the dialog itself, so this loop depends on
  // DontUseNativeDialog being set above it.
  for (QAbstractItemView *view : dialog->findChildren<QAbstractItemView *>())
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  auto answer = std::make_shared<std::function<void(std::optional<std::vector<std::string>>)>>(
      std::move(done));
  // The accepted signal carries no paths, so the dialog is asked for them while it still exists.
  QObject::connect(dialog, &QFileDialog::accepted, dialog, [dialog, answer] {
    std::vector<std::string> folders;
    // encodeName gives the bytes of the file system's encoding, and QDir makes each path absolute
    // without a trailing slash.
    for (const QString &path : dialog->selectedFiles())
      folders.push_back(QFile::encodeName(QDir(path).absolutePath()).toStdString());
    if (auto reply = std::exchange(*answer, {}))
      reply(std::move(folders));
  });
  QObject::connect(dialog, &QFileDialog::rejected, dialog, [answer] {
    if (auto reply = std::exchange(*answer, {}))
      reply(std::nullopt);
  });
  dialog->open();
}

} // namespace baylark::shell
