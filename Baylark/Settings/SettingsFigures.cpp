/*
 * Works out what the settings window shows: choices, status texts, exclusion lists and messages
 * about saving. The functions take plain values and return new ones, keeping no state and writing
 * nothing, so storing a returned list is up to the caller. Failures arrive as errno values, with 0
 * for success, and leave as sentences for the user.
 */
#include "SettingsFigures.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Kit/PathDisplay.h"
#include "Prefs.h"
#include "Utf8.h"

namespace baylark::SettingsFigures {

namespace {

// What a desktop dialog hands over for a name whose bytes are not UTF-8.
bool holdsReplacementCharacter(const std::string &text) {
  // The replacement character is itself valid UTF-8, so a validity check alone would let such a
  // name through.
  return text.find("\xEF\xBF\xBD") != std::string::npos;
}

} // namespace

std::vector<Tab> tabs(const TextContext &text) {
  return {{text.text("General"), "gearshape"},
          {text.text("Exclusions"), "eye.slash"},
          {text.text("About"), "info.circle"}};
}

std::vector<Choice> appearanceChoices(const TextContext &text) {
  return {{text.text("Automatic"), "system"},
          {text.text("Light"), "light"},
          {text.text("Dark"), "dark"}};
}

std::vector<Choice> scanAtLaunchChoices(const std::string &startupName, const TextContext &text) {
  // The startup disk's name is shown as passed in; the fixed labels go through the text context.
  return {{text.text("Off"), "off"}, {text.text("Home folder"), "home"}, {startupName, "startup"}};
}

int choiceIndex(const std::vector<Choice> &choices, const std::string &value) {
  const auto found = std::find_if(choices.begin(), choices.end(),
                                  [&](const Choice &choice) { return choice.value == value; });
  // An unknown value selects the first entry. Among the appearance choices "light" gives 1, while
  // an unlisted value gives 0, "Automatic".
  return found == choices.end() ? 0 : static_cast<int>(found - choices.begin());
}

AccessStatus accessStatus(bool hasGate, bool granted, const TextContext &text) {
  // Without a gate the result is a default status with no text and no verdict.
  if (!hasGate)
    return {};
  if (granted)
    return {true, text.text("On"), Safety::safe};
  return {true, text.text("Off"), Safety::review};
}

LoginSwitch loginSwitchAfter(bool wanted, bool succeeded, bool serviceState,
                             const TextContext &text) {
  // On failure the switch shows what the service reports and not what was asked for: wanting it on
  // with the service still off returns off, plus the message.
  if (succeeded)
    return {wanted, {}};
  return {serviceState, text.text("Baylark could not change its login item.")};
}

Addition addExclusions(const std::vector<std::string> &current,
                       const std::vector<std::string> &chosen, const TextContext &text) {
  // One unusable name refuses the whole selection: the current list comes back unchanged with the
  // message, even if the other folders were fine.
  for (const std::string &path : chosen)
    if (!isValidUtf8(path) || holdsReplacementCharacter(path))
      return {current,
              text.text("This folder's name is not valid text, so Baylark cannot exclude it. "
                        "Rename the folder and add it again.")};
  std::vector<std::string> paths = current;
  paths.insert(paths.end(), chosen.begin(), chosen.end());
  // std::string compares bytes, and UTF-8 keeps code-point order.
  std::sort(paths.begin(), paths.end());
  // Relies on the sort, since only neighbouring duplicates are removed. Adding /c and /b to a list
  // of /a and /c gives /a, /b, /c.
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return {std::move(paths), std::nullopt};
}

std::vector<std::string> removeExclusion(const std::vector<std::string> &current,
                                         const std::optional<std::string> &selection) {
  // The selection must be the stored path and not the shortened form exclusionRows() displays,
  // because entries are compared as whole strings. Without a selection the list is returned as it
  // was.
  std::vector<std::string> paths = current;
  if (selection)
    std::erase(paths, *selection);
  return paths;
}

bool canRemove(const std::optional<std::string> &selection) { return selection.has_value(); }

std::vector<std::string> exclusionRows(const std::vector<std::string> &paths,
                                       const std::string &home) {
  // One row per path in the same order, so a row's index also finds its path in the stored list.
  std::vector<std::string> rows;
  rows.reserve(paths.size());
  for (const std::string &path : paths)
    rows.push_back(displayPath(path, home));
  return rows;
}

std::string exclusionNote(const std::string &path, const std::string &home,
                          const TextContext &text) {
  // Asks the preferences' own rule whether the entry yields a folder; an empty note means that it
  // does.
  if (Prefs::excludedFolder(path, home))
    return {};
  return text.text("Not applied: not a full path");
}

std::string unsavedExclusionsMessage(int error, const TextContext &text) {
  // An empty message means the save succeeded.
  if (error == 0)
    return {};
  // This case and the lock below get their own wording, because the user can act on them; other
  // errors show the system's description.
  if (error == EFBIG)
    return text.format("This list is too long to save: the settings file may hold %@ at most. The "
                       "list shows what is saved.",
                       {text.bytes(Prefs::readLimit)});
  if (error == EWOULDBLOCK)
    return text.text("Another program kept Baylark's settings locked, so the change was not "
                     "saved. The list shows what is saved.");
  return text.format("Baylark could not save its settings (%@). The list shows what is saved.",
                     {std::strerror(error)});
}

std::vector<std::string> waitingKeys(bool held, const std::vector<std::string> &kept) {
  // Keys are reported only while the change is held; otherwise the result is empty, whatever kept
  // contains.
  return held ? kept : std::vector<std::string>{};
}

std::string waitingNote(const TextContext &text) {
  return text.text("Not saved yet: this change waits for the settings file, and is lost if "
                   "Baylark quits first.");
}

std::string afreshNote(const std::string &counts, const TextContext &text) {
  return text.format("Set aside, the file is kept under a new name, and a fresh one takes its "
                     "place holding %@, as read from it or changed since.",
                     {counts});
}

// The error is examined first, and kept only once it is known to be 0. An empty kept then means
// nothing had to be set aside; otherwise it is the name the old file now has.
std::string afreshMessage(int error, const std::string &kept, const std::string &counts,
                          const TextContext &text) {
  if (error == EWOULDBLOCK)
    return text.text("Another program kept Baylark's settings locked: nothing was set aside. Try "
                     "again in a moment.");
  // Behind a link that leads nowhere nothing stands at the name to set aside.
  if (error == ENOENT)
    return text.text("Nothing was set aside: the way to Baylark's settings leads to something no "
                     "longer there. Mount what it leads to, or mend the link.");
  // Another program writes them: half of the file may be there yet.
  if (error == EBUSY)
    return text.text("Another program is writing Baylark's settings: nothing was set aside. "
                     "Baylark reads them again once it is done.");
  if (error == ESTALE)
    return text.text("Your settings changed as they were being set aside: nothing was set aside, "
                     "and Baylark reads them again.");
  // Collects the errors not worded above. It has to follow them, or their specific messages would
  // never be reached.
  if (error != 0)
    return text.format("Baylark could not set its settings aside (%@).", {std::strerror(error)});
  if (kept.empty())
    return text.text("Your settings read whole again: nothing was set aside.");
  return text.format("Your settings were set aside as %@. The fresh file holds %@, as read from "
                     "them or changed since.",
                     {kept, counts});
}

std::string versionLine(const std::string &version, const TextContext &text) {
  // The trailing space is part of the text looked up and separates it from the number.
  return text.text("Version ") + version;
}

std::vector<Link> aboutLinks(const std::string &website, const std::string &privacy,
                             const std::string &supportMail, const TextContext &text) {
  // An empty address leaves its link out, so the list may be shorter or empty while the order
  // stays the same.
  std::vector<Link> links;
  if (!website.empty())
    links.push_back({text.text("Website"), website});
  if (!privacy.empty())
    links.push_back({text.text("Privacy"), privacy});
  if (!supportMail.empty())
    links.push_back({text.text("Support"), "mailto:" + supportMail});
  return links;
}

UpdateControls updateControls(bool hasController, bool automaticChecks, bool canCheck,
                              const std::string &version, const TextContext &text) {
  // Without an update controller the other arguments are ignored and default controls are
  // returned.
  if (!hasController)
    return {};
  return {true, automaticChecks, canCheck, text.text("Baylark ") + version};
}

} // namespace baylark::SettingsFigures
