/*
 * Maps rule ids and storage categories to symbol names. ruleSymbol() walks the prefix table from
 * the top and, when nothing matches, falls back to the symbol of the rule's category. All returned
 * views point to string literals, so they stay valid for the whole process and may outlive the
 * arguments.
 */
#include "Kit/RuleSymbol.h"

#include <array>

namespace baylark {

namespace {

// The first match wins, so "xcode.archives" must stand above "xcode" or it would never be reached.
// Matching goes by characters, not by dotted parts: "pip" also takes "pipx.cache", while the dot
// in "go." keeps "godot.cache" out. The array size must equal the number of entries: a larger one
// leaves entries with an empty prefix, which match every id that gets that far and return an empty
// symbol, and a smaller one does not compile.
constexpr std::array<RuleSymbolPrefix, 74> prefixes{{
    {"xcode.archives", "archivebox.fill"},
    {"xcode.devicesupport", "iphone.gen3"},
    {"xcode.previews", "eye.fill"},
    {"xcode", "hammer.fill"},
    {"simulator.runtimes", "iphone.gen3.badge.play"},
    {"simulator", "iphone.gen3"},
    {"swiftpm", "swift"},
    {"cocoapods", "shippingbox.fill"},
    {"carthage", "shippingbox.fill"},
    {"android.avd", "smartphone"},
    {"android", "apps.iphone"},
    {"gradle", "gearshape.2.fill"},
    {"maven", "cube.box.fill"},
    {"flutter", "bird.fill"},
    {"npm", "cube.fill"},
    {"yarn", "cube.fill"},
    {"pnpm", "cube.fill"},
    {"bun", "cube.fill"},
    {"node", "cube.fill"},
    {"playwright", "theatermasks.fill"},
    {"puppeteer", "theatermasks.fill"},
    {"cypress", "theatermasks.fill"},
    {"pip", "chevron.left.forwardslash.chevron.right"},
    {"uv", "bolt.fill"},
    {"python", "chevron.left.forwardslash.chevron.right"},
    {"conda", "chevron.left.forwardslash.chevron.right"},
    {"cargo", "gearshape.fill"},
    {"rust", "gearshape.fill"},
    {"go.", "hare.fill"},
    {"homebrew", "mug.fill"},
    {"brew", "mug.fill"},
    {"project.node_modules", "shippingbox.and.arrow.backward.fill"},
    {"project", "folder.fill.badge.gearshape"},
    {"docker", "shippingbox.fill"},
    {"orbstack", "circle.hexagongrid.fill"},
    {"colima", "shippingbox.fill"},
    {"vm.", "desktopcomputer"},
    {"parallels", "desktopcomputer"},
    {"utm", "desktopcomputer"},
    {"unity.editors", "cube.transparent.fill"},
    {"unity", "cube.transparent.fill"},
    {"unreal", "triangle.fill"},
    {"epic", "gamecontroller.fill"},
    {"steam", "gamecontroller.fill"},
    {"games", "gamecontroller.fill"},
    {"ai.ollama", "brain.head.profile.fill"},
    {"ai.lmstudio", "brain.fill"},
    {"ai.huggingface", "face.smiling.inverse"},
    {"ai.comfyui", "paintpalette.fill"},
    {"ai.claude", "sparkles"},
    {"ai.cursor", "cursorarrow.rays"},
    {"ai", "cpu.fill"},
    {"apple.ios_backups", "iphone.gen3.circle.fill"},
    {"apple.ipsw", "arrow.down.app.fill"},
    {"apple.messages", "message.fill"},
    {"apple.mail", "envelope.fill"},
    {"apple.photos", "photo.stack.fill"},
    {"apple.podcasts", "mic.fill"},
    {"macos.installers", "arrow.down.app.fill"},
    {"macos.aerials", "sparkles.tv.fill"},
    {"macos", "desktopcomputer"},
    {"creative.video", "film.stack.fill"},
    {"creative.audio", "waveform"},
    {"creative.photo", "camera.aperture"},
    {"telegram", "paperplane.fill"},
    {"whatsapp", "phone.bubble.fill"},
    {"discord", "bubble.left.and.bubble.right.fill"},
    {"slack", "number"},
    {"chrome", "globe"},
    {"browser", "globe"},
    {"user.caches", "archivebox.fill"},
    {"user.logs", "doc.plaintext.fill"},
    {"user.trash", "trash.fill"},
    {"downloads", "arrow.down.circle.fill"},
}};

} // namespace

std::span<const RuleSymbolPrefix> ruleSymbolPrefixes() { return prefixes; }

std::string_view symbol(StorageCategory category) {
  // Without a default label, compilers that check enum switches can warn when a new category has
  // no case here. `other`, and a value outside the enum, reach the folder at the end.
  switch (category) {
  case StorageCategory::apps:
    return "square.grid.2x2.fill";
  case StorageCategory::developer:
    return "hammer.fill";
  case StorageCategory::ai:
    return "cpu.fill";
  case StorageCategory::media:
    return "photo.on.rectangle.angled";
  case StorageCategory::documents:
    return "doc.text.fill";
  case StorageCategory::games:
    return "gamecontroller.fill";
  case StorageCategory::system:
    return "gearshape.2.fill";
  case StorageCategory::caches:
    return "archivebox.fill";
  case StorageCategory::other:
    break;
  }
  return "folder.fill";
}

// "xcode.archives.old" gives "archivebox.fill" and "xcode.cache" gives "hammer.fill".
// "user.documents" matches none of the "user." entries, and there is no plain "user" prefix, so
// its category decides; an empty id goes the same way.
std::string_view ruleSymbol(std::string_view ruleId, std::string_view categoryKey) {
  for (const RuleSymbolPrefix &entry : prefixes)
    if (ruleId.starts_with(entry.prefix))
      return entry.symbol;
  return symbol(forRuleCategory(categoryKey));
}

// Passes the rule's category as the key, so a rule and its bare id with that key get the same
// symbol.
std::string_view symbol(const Rule &rule) { return ruleSymbol(rule.id, rule.category); }

} // namespace baylark
