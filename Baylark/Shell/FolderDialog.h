#pragma once
#include "ScanJob.h"

namespace baylark::shell {

// The folder chooser of "Scan Folder…" and of the exclusions' "Add Folder…": the toolkit's modal
// directory dialog, folders only, one choice, with the model's prompt on its confirm button. Main
// thread.
class FolderDialog final : public FolderChooser {
public:
  void chooseFolder(const std::string &prompt,
                    std::function<void(std::optional<std::string>)> done) override;
  // Qt's own directory dialog (the desktop's offers one folder only) with several rows
  // selectable.
  void chooseFolders(const std::string &prompt,
                     std::function<void(std::optional<std::vector<std::string>>)> done) override;
};

} // namespace baylark::shell
