/*
 * Turns an action id and an item's path into a plan: the command, what is left to do without it,
 * and the sentence shown to the user. One static table holds a row for each action.
 * BuiltInActions::plan finds the row, refuses items whose name cannot be passed on, builds the
 * arguments, works out those of sdkmanager and ollama from the path, and asks the resolver where
 * the tool is. Small helpers make the plans that carry no command, for refusals and for items that
 * go to the Trash instead. onlyExplains and actionIDs read the same table, so a new row reaches
 * them too.
 */
#include "BuiltInActions.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include "StringTable.h"
#include "TextSplit.h"
#include "platform/FileSystem.h"

namespace baylark {

namespace {

using Fallback = ActionPlan::Fallback;
using Arguments = std::vector<std::string>;

// The name and parent are both empty for the root, and the parent alone is empty for a path with
// no slash. plan() relies on these empty values to refuse an item.
struct Item {
  std::string path;
  std::string name;   // last path component
  std::string parent; // the path without it
};

// A row fills at most one of executable and tool; with both empty its plan has no command. The
// views point at string literals, so they stay valid as long as the program runs.
struct Row {
  std::string_view id;
  std::string_view executable; // a fixed absolute path, or empty
  std::string_view tool;       // a tool found by the resolver, or empty
  std::function<Arguments(const Item &)> arguments;
  Fallback fallback;
  bool permanent;
  std::string_view en;
  std::string_view fr;
};

// Serves two sorts of row: those with no command, and those whose arguments plan() works out from
// the path.
Arguments noArguments(const Item &) { return {}; }

// The same arguments whatever the item.
std::function<Arguments(const Item &)> fixed(Arguments arguments) {
  // The closure owns its list, since the table outlives the call that made it. Each call returns a
  // fresh copy, which plan() is free to move from.
  return [arguments = std::move(arguments)](const Item &) { return arguments; };
}

// Built on first use and kept until exit, so it does not depend on the order in which other
// statics are set up. Lookups take the first row with an id, so ids must stay unique.
const std::vector<Row> &table() {
  static const std::vector<Row> rows = {
      {"simctl.deleteDevice", "/usr/bin/xcrun", "",
       [](const Item &i) {
         // The name is passed as it is; plan() then turns the item away unless it is a UUID.
         return Arguments{"simctl", "delete", i.name};
       },
       Fallback::trash, true, "Deletes the simulator with Xcode's own tool.",
       "Supprime le simulateur avec l'outil d'Xcode."},
      {"simctl.deleteRuntime", "/usr/bin/xcrun", "",
       [](const Item &i) {
         // The item must stay the last argument: ActionRunner reads it from there, joins it to the
         // working folder and swaps the whole list for one with the runtime's identifier.
         return Arguments{"simctl", "runtime", "delete", "--path", "./" + i.name};
       },
       Fallback::none, true, "Removes the simulator runtime with Xcode's own tool.",
       "Supprime le runtime de simulateur avec l'outil d'Xcode."},
      {"avdmanager.delete", "", "avdmanager",
       [](const Item &i) {
         // The tool wants the emulator's name, not its folder's: "Pixel_6.avd" is passed as
         // "Pixel_6".
         return Arguments{"delete", "avd", "-n", std::string(withoutExtension(i.name))};
       },
       Fallback::trash, true, "Deletes the emulator with Android's avdmanager.",
       "Supprime l'émulateur avec avdmanager d'Android."},
      // The package path is filled in by plan(), which checks the item first.
      {"sdkmanager.uninstall", "", "sdkmanager", noArguments, Fallback::trash, true,
       "Uninstalls the SDK package with Android's sdkmanager.",
       "Désinstalle le paquet du SDK avec sdkmanager d'Android."},
      {"brew.cleanup", "", "brew", fixed({"cleanup", "--prune=all"}), Fallback::trash, true,
       "Removes old versions and downloads with Homebrew.",
       "Supprime anciennes versions et téléchargements avec Homebrew."},
      {"npm.cacheClean", "", "npm", fixed({"cache", "clean", "--force"}), Fallback::trash, true,
       "Clears npm's cache.", "Vide le cache de npm."},
      {"pnpm.storePrune", "", "pnpm", fixed({"store", "prune"}), Fallback::trash, true,
       "Removes unreferenced packages from pnpm's store.",
       "Retire les paquets inutilisés du store pnpm."},
      {"uv.cacheClean", "", "uv", fixed({"cache", "clean"}), Fallback::trash, true,
       "Clears uv's cache.", "Vide le cache de uv."},
      {"uv.pythonUninstall", "", "uv",
       [](const Item &i) {
         // uv names an installed version by its folder, such as
         // "cpython-3.12.1-macos-aarch64-none", so the name needs no change.
         return Arguments{"python", "uninstall", i.name};
       },
       Fallback::trash, true, "Uninstalls this Python version with uv.",
       "Désinstalle cette version de Python avec uv."},
      {"poetry.cacheClear", "", "poetry", fixed({"cache", "clear", "--all", "-n", "pypi"}),
       Fallback::trash, true, "Clears Poetry's cache.", "Vide le cache de Poetry."},
      {"conda.clean", "", "conda", fixed({"clean", "--all", "--yes"}), Fallback::trash, true,
       "Removes conda's unused packages and caches.",
       "Supprime paquets et caches inutilisés de conda."},
      {"conda.envRemove", "", "conda",
       [](const Item &i) {
         // The "./" makes this a path from the folder the tool runs in, and keeps a name that
         // begins with "-" from being read as an option. --yes answers the question conda would
         // ask.
         return Arguments{"env", "remove", "-p", "./" + i.name, "--yes"};
       },
       Fallback::trash, true, "Removes the conda environment.", "Supprime l'environnement conda."},
      {"pyenv.uninstall", "", "pyenv",
       [](const Item &i) {
         // -f skips the confirmation, which nobody could answer in a child process.
         return Arguments{"uninstall", "-f", i.name};
       },
       Fallback::trash, true, "Uninstalls this Python version with pyenv.",
       "Désinstalle cette version de Python avec pyenv."},
      {"rbenv.uninstall", "", "rbenv",
       [](const Item &i) {
         return Arguments{"uninstall", "-f", i.name};
       },
       Fallback::trash, true, "Uninstalls this Ruby version with rbenv.",
       "Désinstalle cette version de Ruby avec rbenv."},
      {"nvm.uninstall", "", "", noArguments, Fallback::trash, false, "Removes this Node version.",
       "Supprime cette version de Node."},
      {"rustup.toolchainUninstall", "", "rustup",
       [](const Item &i) {
         // The folder carries the full toolchain name, such as "stable-aarch64-apple-darwin",
         // which rustup accepts as it is.
         return Arguments{"toolchain", "uninstall", i.name};
       },
       Fallback::trash, true, "Uninstalls the Rust toolchain with rustup.",
       "Désinstalle la toolchain Rust avec rustup."},
      {"cargo.clean", "", "cargo", fixed({"clean", "--manifest-path", "./Cargo.toml"}),
       Fallback::trash, true, "Cleans the project's build folder with Cargo.",
       "Nettoie le dossier de build du projet avec Cargo."},
      {"go.cleanCache", "", "go", fixed({"clean", "-cache"}), Fallback::trash, true,
       "Clears Go's build cache.", "Vide le cache de build de Go."},
      {"go.cleanModCache", "", "go", fixed({"clean", "-modcache"}), Fallback::none, true,
       "Clears Go's module cache.", "Vide le cache des modules Go."},
      {"flutter.pubCacheClean", "", "dart", fixed({"pub", "cache", "clean", "--force"}),
       Fallback::trash, true, "Clears the Dart/Flutter package cache.",
       "Vide le cache de paquets Dart/Flutter."},
      {"dotnet.nugetLocalsClear", "", "dotnet", fixed({"nuget", "locals", "all", "--clear"}),
       Fallback::trash, true, "Clears NuGet's local caches.", "Vide les caches locaux de NuGet."},
      {"cypress.cachePrune", "", "cypress", fixed({"cache", "prune"}), Fallback::trash, true,
       "Removes old Cypress binaries.", "Supprime les anciens binaires de Cypress."},
      {"nix.collectGarbage", "", "nix-collect-garbage", fixed({"-d"}), Fallback::none, true,
       "Removes unused Nix store paths and old generations.",
       "Supprime les chemins Nix inutilisés et anciennes générations."},
      {"macports.reclaim", "", "", noArguments, Fallback::none, true,
       "Run “sudo port reclaim” in Terminal (needs an administrator).",
       "Lance « sudo port reclaim » dans le Terminal (droits administrateur)."},
      {"docker.prune", "", "docker", fixed({"system", "prune", "--all", "--force"}), Fallback::none,
       true, "Removes stopped containers, unused images and build cache (volumes are kept).",
       "Supprime conteneurs arrêtés, images inutilisées et cache de build (les volumes sont "
       "conservés)."},
      {"podman.prune", "", "podman", fixed({"system", "prune", "--all", "--force"}), Fallback::none,
       true, "Removes Podman's unused containers and images.",
       "Supprime conteneurs et images inutilisés de Podman."},
      {"colima.prune", "", "colima", fixed({"prune", "--force"}), Fallback::trash, true,
       "Removes Colima's cached downloads.", "Supprime les téléchargements en cache de Colima."},
      {"lima.delete", "", "limactl",
       [](const Item &i) {
         // --force lets the machine be deleted even while it runs.
         return Arguments{"delete", "--force", i.name};
       },
       Fallback::none, true, "Deletes the Lima virtual machine.",
       "Supprime la machine virtuelle Lima."},
      {"vagrant.boxRemove", "", "vagrant",
       [](const Item &i) {
         // Vagrant writes the slash of a box name as this marker on disk, so
         // "hashicorp-VAGRANTSLASH-bionic64" has to become "hashicorp/bionic64" again. --all takes
         // every version of the box, where the command would otherwise ask for one.
         return Arguments{"box", "remove", "--all", "--force",
                          replaceAll(i.name, "-VAGRANTSLASH-", "/")};
       },
       Fallback::none, true, "Removes the Vagrant box.", "Supprime la box Vagrant."},
      // The model reference is filled in by plan(), which checks the item first.
      {"ollama.rm", "", "ollama", noArguments, Fallback::none, true,
       "Removes the model with Ollama.", "Supprime le modèle avec Ollama."},
      {"trash.empty", "", "", noArguments, Fallback::none, true,
       "Empty the Trash from Files when you are sure.",
       "Vide la corbeille depuis Fichiers quand tu es sûr."},
  };
  return rows;
}

// The English text is more than a display text: localizedSummary uses it as the key to look up
// other languages.
LocalizedText texts(std::string_view en, std::string_view fr) {
  return LocalizedText({{"en", std::string(en)}, {"fr", std::string(fr)}});
}

// Without an executable, ActionRunner refuses to run such a plan as notRunnable; only its fallback
// says what can still be done. The action id is kept, so the plan can be traced to what was asked.
ActionPlan substitute(const std::string &actionID, Fallback fallback, bool permanent,
                      std::string_view en, std::string_view fr) {
  return ActionPlan{actionID, std::nullopt, {}, fallback, permanent, texts(en, fr)};
}

// With neither a command nor a fallback, the plan offers no way to remove the item, only the
// sentence that says why.
ActionPlan refusal(const std::string &actionID) {
  return substitute(actionID, Fallback::none, true,
                    "This item can't be handed to its tool safely: remove it from the tool "
                    "itself.",
                    "Cet élément ne peut pas être confié à son outil sans risque : supprime-le "
                    "depuis l'outil lui-même.");
}

// Marked as not permanent, unlike the table's row for the same action, because the item goes to
// the Trash instead of being uninstalled.
ActionPlan sdkComponentToTrash(const std::string &actionID) {
  return substitute(actionID, Fallback::trash, false, "Removes this SDK component.",
                    "Supprime ce composant du SDK.");
}

// Used when the path does not name a single model, as with the models folder itself; hence a
// sentence that speaks of all of them.
ActionPlan ollamaModelsToTrash(const std::string &actionID) {
  return substitute(actionID, Fallback::trash, false, "Moves all Ollama models to the Trash.",
                    "Met tous les modèles Ollama à la corbeille.");
}

// "/a/b/" gives the name "b" and the parent "/a"; "/b" gives "b" and "/"; a bare "b" has an empty
// parent. The path field keeps the text as it came, trailing slashes included.
Item itemAt(const std::string &path) {
  std::string trimmed = path;
  // Stops at one character, so "///" comes down to "/" and not to nothing.
  while (trimmed.size() > 1 && trimmed.back() == '/')
    trimmed.pop_back();
  const size_t slash = trimmed.rfind('/');
  if (trimmed == "/" || slash == std::string::npos)
    return {path, trimmed == "/" ? "" : trimmed, ""};
  return {path, trimmed.substr(slash + 1), slash == 0 ? "/" : trimmed.substr(0, slash)};
}

bool isUUID(const std::string &text) {
  if (text.size() != 36)
    return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // Dashes belong at 8, 13, 18 and 23 and nowhere else; the rest are hex digits in either case.
    // The cast is needed because isxdigit is undefined for negative values, which a plain char can
    // hold.
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
      return false;
  }
  return true;
}

// The SDK package path ("platforms;android-34") of an item inside one of the SDK folders: the
// SDK lives under ~/Android/Sdk; ~/Library/Android/sdk is kept for catalogs that name it.
std::optional<std::string> sdkPackagePath(const std::string &path, const std::string &home) {
  // Each root ends in a slash, so a neighbour such as "sdk-old" does not match. Under a root,
  // "build-tools/34.0.0" becomes "build-tools;34.0.0".
  for (const std::string &root : {home + "/Android/Sdk/", home + "/Library/Android/sdk/"}) {
    if (!path.starts_with(root))
      continue;
    const std::string package = replaceAll(path.substr(root.size()), "/", ";");
    // sdkmanager would take a leading dash for an option. With nothing returned, plan() falls back
    // to the Trash.
    if (package.starts_with("-"))
      return std::nullopt;
    return package;
  }
  return std::nullopt;
}

std::optional<std::string> ollamaModelReference(const std::string &path) {
  static const std::string marker = "/models/manifests/";
  const size_t at = path.find(marker);
  if (at == std::string::npos)
    return std::nullopt;
  // The pieces are host, namespace, model and tag. "host/library/llama3/latest" gives
  // "llama3:latest", as "library" is the default namespace and is left out; "host/someone/tiny/7b"
  // gives "someone/tiny:7b".
  const std::vector<std::string> pieces = splitDroppingEmpty(path.substr(at + marker.size()), '/');
  // A shorter path is a folder that may hold several models or tags, so it names no single one.
  if (pieces.size() < 4)
    return std::nullopt;
  for (const std::string &piece : pieces)
    if (piece.starts_with("-"))
      return std::nullopt;
  const std::string &space = pieces[1];
  return (space == "library" ? "" : space + "/") + pieces[2] + ":" + pieces[3];
}

} // namespace

std::optional<ActionPlan> BuiltInActions::plan(const std::string &actionID, const std::string &path,
                                               const std::string &home,
                                               const ToolResolver &resolve) {
  const auto &rows = table();
  const auto row =
      std::find_if(rows.begin(), rows.end(), [&](const Row &r) { return r.id == actionID; });
  // An unknown action gives no plan at all, which a caller can tell from a refusal: that is a plan
  // with a sentence to show.
  if (row == rows.end())
    return std::nullopt;

  const Item item = itemAt(path);
  const bool takesName =
      std::find(nameActions.begin(), nameActions.end(), actionID) != nameActions.end();
  // These actions hand the bare name to the tool, where a leading dash would be read as an option
  // and an empty name would point at nothing.
  if (takesName && (item.name.empty() || item.name.starts_with("-")))
    return refusal(actionID);
  // Named beside the folder the tool runs in: an item that is no entry of a folder has no name.
  const bool takesPlace =
      std::find(placeActions.begin(), placeActions.end(), actionID) != placeActions.end();
  if (takesPlace && (item.name.empty() || item.parent.empty()))
    return refusal(actionID);

  Arguments arguments = row->arguments(item);
  // simctl's delete also takes words such as "all", so a folder of that name would wipe every
  // simulator if it got through.
  if (actionID == "simctl.deleteDevice" && !isUUID(item.name))
    return refusal(actionID);
  if (actionID == "sdkmanager.uninstall") {
    const std::optional<std::string> package = sdkPackagePath(path, home);
    // An item outside the known SDK folders has no package path to uninstall, but can still be
    // moved as a plain folder.
    if (!package)
      return sdkComponentToTrash(actionID);
    arguments = {"--uninstall", *package};
  }
  if (actionID == "ollama.rm") {
    const std::optional<std::string> reference = ollamaModelReference(path);
    if (!reference)
      return ollamaModelsToTrash(actionID);
    arguments = {"rm", *reference};
  }

  ActionPlan result{actionID,      std::nullopt,   {},
                    row->fallback, row->permanent, texts(row->en, row->fr)};
  if (!row->executable.empty())
    result.executable = std::string(row->executable);
  else if (!row->tool.empty())
    result.executable = resolve(std::string(row->tool));
  // This depends on the row, not on what the resolver answered: a plan whose tool was not found
  // keeps its arguments. Only rows that name no command end up with none.
  if (!row->executable.empty() || !row->tool.empty())
    result.arguments = std::move(arguments);
  return result;
}

bool BuiltInActions::onlyExplains(const std::string &actionID) {
  const auto &rows = table();
  const auto row =
      std::find_if(rows.begin(), rows.end(), [&](const Row &r) { return r.id == actionID; });
  // True for "macports.reclaim" and "trash.empty", whose sentence tells the user what to do.
  // "nvm.uninstall" has no command either, but its Trash fallback makes it an action; an unknown
  // id is false.
  return row != rows.end() && row->executable.empty() && row->tool.empty() &&
         row->fallback == Fallback::none;
}

std::vector<std::string> BuiltInActions::actionIDs() {
  std::vector<std::string> ids;
  for (const Row &row : table())
    ids.emplace_back(row.id);
  return ids;
}

std::string ActionPlan::localizedSummary(const std::vector<std::string> &preferredLanguages) const {
  const std::string resolved = summary.resolve(preferredLanguages);
  const auto english = summary.values.find("en");
  if (english == summary.values.end())
    return resolved;
  // The row's English sentence is the key in the "Actions" table, so rewording it there loses the
  // translations filed under the old words. The plan's own texts then serve instead.
  return lookupString("Actions", english->second, preferredLanguages).value_or(resolved);
}

std::string ActionPlan::localizedSummary() const { return localizedSummary(preferredLanguages()); }

std::string ActionPlan::commandLine() const {
  // Stands in for a tool that was not found, as in "? cache clean --force". With one at
  // "/opt/homebrew/bin/npm" the line reads "npm cache clean --force".
  std::string line = "?";
  if (executable) {
    const size_t slash = executable->rfind('/');
    line = slash == std::string::npos ? *executable : executable->substr(slash + 1);
  }
  // Joined without quotes, so an argument holding a space cannot be told from two. The line is for
  // reading, not for running.
  for (const std::string &argument : arguments)
    line += " " + argument;
  return line;
}

} // namespace baylark
