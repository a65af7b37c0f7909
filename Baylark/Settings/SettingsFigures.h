#pragma once
#include <optional>
#include <string>
#include <vector>

#include "Kit/Wording.h"
#include "Rule.h"

namespace baylark {

// Every text, choice, order and enabled state of the settings window, derived afresh from what
// it is given.
namespace SettingsFigures {

struct Tab {
  std::string title;
  std::string symbol;
};
// General, Exclusions, About, in that order.
std::vector<Tab> tabs(const TextContext &text);
inline constexpr int windowWidth = 520;

// One entry of a picker: what it shows and the word it stores.
struct Choice {
  std::string title;
  std::string value;
};
// "Automatic", "Light", "Dark": system, light, dark.
std::vector<Choice> appearanceChoices(const TextContext &text);
// "Off", "Home folder" and the startup volume's name: off, home, startup.
std::vector<Choice> scanAtLaunchChoices(const std::string &startupName, const TextContext &text);
// The entry storing `value`; an unknown word shows the first entry.
int choiceIndex(const std::vector<Choice> &choices, const std::string &value);

// The Full Disk Access row: "On" in the safe colour, "Off" in the review colour; not shown where
// the system has no such permission (Linux).
struct AccessStatus {
  bool shown = false;
  std::string text;
  Safety safety = Safety::safe;
  bool operator==(const AccessStatus &) const = default;
};
AccessStatus accessStatus(bool hasGate, bool granted, const TextContext &text);

// The login switch after a change: on failure it shows the service's state again with a caption.
struct LoginSwitch {
  bool on = false;
  std::string caption; // empty when the change went through
};
LoginSwitch loginSwitchAfter(bool wanted, bool succeeded, bool serviceState,
                             const TextContext &text);

// The exclusion list after an addition: the chosen folders joined to the list, each once, sorted
// by code point (upper case first). A chosen path that is not valid UTF-8 (or that a dialog
// could only hand over with a replacement character) would be stored changed and exclude
// nothing: then nothing is added and `refusal` says why.
struct Addition {
  std::vector<std::string> paths;
  std::optional<std::string> refusal;
};
Addition addExclusions(const std::vector<std::string> &current,
                       const std::vector<std::string> &chosen, const TextContext &text);
// Every entry equal to `selection` taken out; the selection itself stays.
std::vector<std::string> removeExclusion(const std::vector<std::string> &current,
                                         const std::optional<std::string> &selection);
bool canRemove(const std::optional<std::string> &selection);
// The rows as shown: the home folder written as "~".
std::vector<std::string> exclusionRows(const std::vector<std::string> &paths,
                                       const std::string &home);
// Beside a row whose exclusion names no folder (not a full path, nor one from "~/" or
// "$HOME/"): that it is not applied, and why; empty for the others.
std::string exclusionNote(const std::string &path, const std::string &home,
                          const TextContext &text);
// The Exclusions tab's message when the list could not be stored (0: none): the reason (for
// EFBIG, the most the settings file holds), and that the list shows what is stored.
std::string unsavedExclusionsMessage(int error, const TextContext &text);
// The keys whose change waits for the settings file, beside their control: those `kept` in
// memory while the file cannot take them (`held`: it cannot be used as it stands, or is away for
// a moment); none while it can, as what is kept then is being written.
std::vector<std::string> waitingKeys(bool held, const std::vector<std::string> &kept);
// What is said beside such a change: it waits for the file, and is lost if Baylark quits first.
std::string waitingNote(const TextContext &text);
// Beside the button that sets the settings file aside: what becomes of it, and what the fresh
// file holds (`counts`, as the model counts them: "2 exclusions and 1 other setting").
std::string afreshNote(const std::string &counts, const TextContext &text);
// What came of setting the settings file aside on the user's word (Prefs::setAsideAndStartAfresh
// gave `error` and the name it was kept under, empty when nothing was set aside), with what the
// fresh file holds (`counts`).
std::string afreshMessage(int error, const std::string &kept, const std::string &counts,
                          const TextContext &text);

// "Version " and the version ("Version " alone without one).
std::string versionLine(const std::string &version, const TextContext &text);
struct Link {
  std::string title;
  std::string address;
};
// Website, Privacy and Support, each only when the build sets its address; the support address
// becomes a mail link.
std::vector<Link> aboutLinks(const std::string &website, const std::string &privacy,
                             const std::string &supportMail, const TextContext &text);

// The Updates section: shown only with a controller; installs follow the checks switch; "Check
// Now" follows the controller's canCheck.
struct UpdateControls {
  bool shown = false;
  bool installsEnabled = false;
  bool checkNowEnabled = false;
  std::string versionLabel;
};
UpdateControls updateControls(bool hasController, bool automaticChecks, bool canCheck,
                              const std::string &version, const TextContext &text);

} // namespace SettingsFigures
} // namespace baylark
