/*
 * Turns rule catalogs and their translations from JSON into typed values and back, and hashes some
 * of the rule types. Decoding enters at decodeJSONText or decodeJSON, where a fresh Decoder walks
 * the parsed tree through one method per type. Scope objects keep the key path of the value being
 * read, and a failure throws that path up to decodeJSON, which returns it as a DecodingError.
 * Encoding runs through plain functions that build ordered_json with the same key names, so a key
 * changed on one side must be changed on the other.
 */
#include "Rule.h"

#include "EnumTable.h"
#include "Text.h"

#include <cmath>
#include <functional>
#include <limits>

namespace baylark {

using nlohmann::json;
using nlohmann::ordered_json;

// Joins the path with dots, except before an index: the keys "rules", "[3]", "match", "type" give
// "rules[3].match.type". With an empty path the description stands alone.
std::string DecodingError::message() const {
  std::string where;
  for (const auto &key : codingPath) {
    if (!where.empty() && key.front() != '[')
      where += '.';
    where += key;
  }
  return where.empty() ? description : description + " (at " + where + ")";
}

// The result depends on the order of the calls, since the old seed is shifted and added before the
// XOR. Callers must mix their fields in a fixed order.
void hashCombine(std::size_t &seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// The size goes in first to mark where one list ends and the next begins: without it, {"a"} then
// {} would mix the same values as {} then {"a"}.
static void hashStrings(std::size_t &seed, const std::vector<std::string> &list) {
  hashCombine(seed, list.size());
  for (const auto &s : list)
    hashCombine(seed, std::hash<std::string>{}(s));
}

// Mixes in presence before content, so a missing list (0) and an empty one (1, then size 0) follow
// different steps.
static void hashOptionalStrings(std::size_t &seed,
                                const std::optional<std::vector<std::string>> &list) {
  hashCombine(seed, list.has_value());
  if (list)
    hashStrings(seed, *list);
}

std::size_t LocalizedText::hashValue() const {
  std::size_t seed = values.size();
  for (const auto &[language, text] : values) {
    hashCombine(seed, std::hash<std::string>{}(language));
    hashCombine(seed, std::hash<std::string>{}(text));
  }
  return seed;
}

std::size_t Rule::AnywhereSpec::hashValue() const {
  std::size_t seed = std::hash<std::string>{}(dirName);
  hashStrings(seed, siblingMarkers);
  hashStrings(seed, roots);
  hashOptionalStrings(seed, excludeUnder);
  hashStrings(seed, excludeIfSibling);
  return seed;
}

std::size_t Rule::FilesSpec::hashValue() const {
  std::size_t seed = std::hash<uint64_t>{}(minBytes);
  hashStrings(seed, extensions);
  hashStrings(seed, roots);
  hashOptionalStrings(seed, excludeUnder);
  return seed;
}

std::size_t Rule::Action::hashValue() const {
  std::size_t seed = static_cast<std::size_t>(type);
  // A missing id or hint still mixes in a constant, a different one for each, so leaving out one
  // is not the same step as leaving out the other.
  hashCombine(seed, id ? std::hash<std::string>{}(*id) : 0x51);
  hashCombine(seed, hint ? hint->hashValue() : 0x52);
  return seed;
}

namespace {

// These strings are the spelling used in the JSON, for reading and writing alike. Renaming one
// makes catalogs that use the old word fail to decode.
constexpr EnumTable safeties(std::to_array<EnumCase<Safety>>(
    {{Safety::safe, "safe"}, {Safety::review, "review"}, {Safety::keep, "keep"}}));

} // namespace

std::string_view rawValue(Safety safety) { return safeties.rawValue(safety); }

std::optional<Safety> safetyFromRawValue(std::string_view raw) {
  return safeties.fromRawValue(raw);
}

std::string_view emoji(Safety safety) {
  switch (safety) {
  case Safety::safe:
    return "\U0001F7E2";
  case Safety::review:
    return "\U0001F7E1";
  case Safety::keep:
    return "\U0001F534";
  }
  // Reached only by a value that is none of the three enumerators. With no default in the switch,
  // compilers can still warn when a new case is not handled.
  return "";
}

namespace {

using ActionKind = Rule::Action::Kind;
constexpr EnumTable
    actionKinds(std::to_array<EnumCase<ActionKind>>({{ActionKind::trash, "trash"},
                                                     {ActionKind::command, "command"},
                                                     {ActionKind::app, "app"},
                                                     {ActionKind::none, "none"},
                                                     {ActionKind::offload, "offload"}}));

} // namespace

std::string_view rawValue(Rule::Action::Kind kind) { return actionKinds.rawValue(kind); }

std::optional<Rule::Action::Kind> actionKindFromRawValue(std::string_view raw) {
  return actionKinds.fromRawValue(raw);
}

namespace {

// Thrown inside the decoder only; every public entry turns it into a value.
struct DecodeFailure {
  DecodingError error;
};

// Words for the type mismatch message. The integer, unsigned and float types share the default, as
// the reader of the message sees just a number.
const char *jsonTypeName(const json &j) {
  switch (j.type()) {
  case json::value_t::null:
    return "null";
  case json::value_t::boolean:
    return "a boolean";
  case json::value_t::string:
    return "a string";
  case json::value_t::array:
    return "an array";
  case json::value_t::object:
    return "a dictionary";
  case json::value_t::binary:
    return "binary data";
  default:
    return "a number";
  }
}

// Reads one JSON tree by recursive descent. Methods that go into nested values push keys on path_
// and so are not const; the scalar readers only look at it to report a failure. A decoder serves
// one decodeJSON call.
class Decoder {
public:
  // Keeps a key on the coding path while a nested value is decoded.
  class Scope {
  public:
    // Scopes must end in the reverse order of their creation, which block scoping gives, because
    // the destructor drops whatever key is last. It also runs while a DecodeFailure unwinds.
    Scope(Decoder &d, std::string key) : d_(d) { d_.path_.push_back(std::move(key)); }
    ~Scope() { d_.path_.pop_back(); }
    // A copy would pop the path a second time for a single push.
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

  private:
    Decoder &d_;
  };

  // Copies path_ into the error at the moment of failure, before unwinding scopes shorten it.
  // Being noreturn, it lets safety, actionKind and match end in a call to it without a return
  // value.
  [[noreturn]] void fail(DecodingError::Kind kind, std::string description) const {
    throw DecodeFailure{DecodingError{kind, path_, std::move(description)}};
  }

  // A null is "no value", anything else of the wrong type is a type mismatch.
  void expect(const json &j, bool ok, const char *typeName) const {
    // The caller has already tested the type. For a String, null gives valueNotFound, while 5
    // gives typeMismatch with "Expected to decode String but found a number instead."
    if (ok)
      return;
    if (j.is_null())
      fail(DecodingError::Kind::valueNotFound,
           std::string("Expected ") + typeName + " value but found null instead.");
    fail(DecodingError::Kind::typeMismatch, std::string("Expected to decode ") + typeName +
                                                " but found " + jsonTypeName(j) + " instead.");
  }

  // Has to come before the key lookups: find on a JSON value that is not an object returns end, so
  // an array would be reported as lacking a key, not as the wrong type.
  void expectObject(const json &j) const { expect(j, j.is_object(), "Dictionary<String, Any>"); }

  // The reference points into the caller's tree and lives no longer than it. A key holding null
  // counts as present here; the reader of the value then rejects it.
  const json &required(const json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end()) {
      // The missing key is put on the path just for this error. When the key is found, the caller
      // pushes it, so it does not appear twice.
      Scope scope(*this, key);
      fail(DecodingError::Kind::keyNotFound,
           std::string("No value associated with key \"") + key + "\".");
    }
    return *it;
  }

  // Absent and null both mean "not given" for optional keys.
  const json *optional(const json &object, const char *key) const {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
      return nullptr;
    return &*it;
  }

  std::string string(const json &j) const {
    expect(j, j.is_string(), "String");
    return j.get<std::string>();
  }

  bool boolean(const json &j) const {
    expect(j, j.is_boolean(), "Bool");
    return j.get<bool>();
  }

  // Integral numbers only; a float is accepted when it holds a whole number in range.
  int64_t int64(const json &j) const {
    expect(j, j.is_number(), "Int64");
    // The parser stores non-negative integers as unsigned, and is_number_integer is true for both
    // kinds, so this branch takes the signed ones, such as -3.
    if (j.is_number_integer() && !j.is_number_unsigned())
      return j.get<int64_t>();
    if (j.is_number_unsigned()) {
      const uint64_t u = j.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        fail(DecodingError::Kind::dataCorrupted,
             "Parsed JSON number <" + std::to_string(u) + "> does not fit in Int64.");
      return static_cast<int64_t>(u);
    }
    const double d = j.get<double>();
    // The lower bound is included and the upper one, 2^63, is not, since the largest int64_t is
    // 2^63 - 1 and has no exact double. Thus 7.0 gives 7 and 7.5 fails. The negated test also
    // catches NaN, and it must precede the cast, which is undefined out of range.
    if (!(std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0))
      fail(DecodingError::Kind::dataCorrupted,
           "Parsed JSON number <" + j.dump() + "> does not fit in Int64.");
    return static_cast<int64_t>(d);
  }

  uint64_t uint64(const json &j) const {
    expect(j, j.is_number(), "UInt64");
    // Tested before is_number_integer, which is also true for unsigned numbers: values above the
    // int64_t range would come out wrong if read as signed.
    if (j.is_number_unsigned())
      return j.get<uint64_t>();
    if (j.is_number_integer()) {
      const int64_t v = j.get<int64_t>();
      if (v < 0)
        fail(DecodingError::Kind::dataCorrupted,
             "Parsed JSON number <" + std::to_string(v) + "> does not fit in UInt64.");
      return static_cast<uint64_t>(v);
    }
    const double d = j.get<double>();
    // Same test as in int64, with 0 and 2^64 as the limits: 1e3 gives 1000, while -1.0 and 0.5
    // fail.
    if (!(std::trunc(d) == d && d >= 0 && d < 18446744073709551616.0))
      fail(DecodingError::Kind::dataCorrupted,
           "Parsed JSON number <" + j.dump() + "> does not fit in UInt64.");
    return static_cast<uint64_t>(d);
  }

  // One bad element fails the whole list, and its index goes on the path: a number in third place
  // is reported at "[2]".
  std::vector<std::string> strings(const json &j) {
    expect(j, j.is_array(), "Array<String>");
    std::vector<std::string> result;
    result.reserve(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
      Scope scope(*this, "[" + std::to_string(i) + "]");
      result.push_back(string(j[i]));
    }
    return result;
  }

  LocalizedText localizedText(const json &j) {
    // A bare string is accepted in place of a language table. encodeText writes a table in either
    // case, so the short form does not survive a round trip.
    if (j.is_string())
      return LocalizedText::english(j.get<std::string>());
    expect(j, j.is_object(), "Dictionary<String, String>");
    LocalizedText text;
    for (const auto &[language, value] : j.items()) {
      Scope scope(*this, language);
      text.values.emplace(language, string(value));
    }
    return text;
  }

  // An unknown word is an error that stops the decode; no default level is put in its place.
  Safety safety(const json &j) const {
    const std::string raw = string(j);
    if (const auto s = safetyFromRawValue(raw))
      return *s;
    fail(DecodingError::Kind::dataCorrupted,
         "Cannot initialize Safety from invalid String value " + raw);
  }

  Rule::Action::Kind actionKind(const json &j) const {
    const std::string raw = string(j);
    if (const auto k = actionKindFromRawValue(raw))
      return *k;
    fail(DecodingError::Kind::dataCorrupted,
         "Cannot initialize Kind from invalid String value " + raw);
  }

  // Looks the key up before opening the scope, because required adds the key itself when it is
  // missing. The decode call then runs with the key on the path, so nested errors carry it.
  template <class F> auto member(const json &object, const char *key, F decode) {
    const json &value = required(object, key);
    Scope scope(*this, key);
    return decode(value);
  }

  // The decode(object) in the return type is never run; it only names the result type. A key that
  // is present with a wrong type still fails: optional means absent or null, not malformed.
  template <class F>
  auto optionalMember(const json &object, const char *key, F decode)
      -> std::optional<decltype(decode(object))> {
    const json *value = optional(object, key);
    if (!value)
      return std::nullopt;
    Scope scope(*this, key);
    return decode(*value);
  }

  // The lambdas returned here and below capture this, so they must not outlive the decoder. They
  // are used up within the call they are passed to.
  auto stringOf() {
    return [this](const json &j) { return string(j); };
  }
  auto stringsOf() {
    return [this](const json &j) { return strings(j); };
  }
  auto textOf() {
    return [this](const json &j) { return localizedText(j); };
  }

  Rule::AnywhereSpec anywhereSpec(const json &j) {
    expectObject(j);
    Rule::AnywhereSpec spec;
    spec.dirName = member(j, "dirName", stringOf());
    // When the key is absent, value_or hands back what the new spec already holds, so the default
    // stays the one set by the type itself.
    spec.siblingMarkers =
        optionalMember(j, "siblingMarkers", stringsOf()).value_or(spec.siblingMarkers);
    readScope(j, spec);
    spec.excludeIfSibling =
        optionalMember(j, "excludeIfSibling", stringsOf()).value_or(spec.excludeIfSibling);
    return spec;
  }

  Rule::FilesSpec filesSpec(const json &j) {
    expectObject(j);
    Rule::FilesSpec spec;
    spec.extensions = member(j, "extensions", stringsOf());
    // Extensions are lowercased while decoding, so "MOV" and "mov" give equal entries and encoding
    // writes the lowercase form.
    for (auto &ext : spec.extensions)
      ext = text::asciiLowercased(ext);
    spec.minBytes =
        optionalMember(j, "minBytes", [this](const json &v) { return uint64(v); }).value_or(0);
    readScope(j, spec);
    return spec;
  }

  // Where a search spec looks: the roots it walks and the folders it leaves out.
  template <typename Spec> void readScope(const json &j, Spec &spec) {
    spec.roots = optionalMember(j, "roots", stringsOf()).value_or(spec.roots);
    // Kept optional, unlike roots: an absent list and an empty one stay distinct here, in the hash
    // and in the encoded output.
    spec.excludeUnder = optionalMember(j, "excludeUnder", stringsOf());
  }

  // The "type" word decides which other keys are read, and they sit beside it in the same object.
  // Keys that the chosen type does not use are ignored without an error.
  Rule::Match match(const json &j) {
    expectObject(j);
    const std::string type = member(j, "type", stringOf());
    if (type == "path")
      return Rule::Match::path(member(j, "path", stringOf()));
    if (type == "children")
      return Rule::Match::children(member(j, "path", stringOf()),
                                   optionalMember(j, "namePattern", stringOf()));
    if (type == "anywhere")
      return Rule::Match::anywhere(anywhereSpec(j));
    if (type == "files")
      return Rule::Match::files(filesSpec(j));
    // The scope opened by member for "type" has already closed, so the key is pushed again to make
    // the error point at the unknown word.
    Scope scope(*this, "type");
    fail(DecodingError::Kind::dataCorrupted, "Unknown match type " + type);
  }

  Rule::Action action(const json &j) {
    expectObject(j);
    Rule::Action action;
    action.type = member(j, "type", [this](const json &v) { return actionKind(v); });
    // The id is optional whatever the type, so a command without one decodes too; code that needs
    // an id has to test for it.
    action.id = optionalMember(j, "id", stringOf());
    action.hint = optionalMember(j, "hint", textOf());
    return action;
  }

  // Fields are read in the order below and the first failure ends the decode, so a rule with a bad
  // title and a bad safety reports just the title.
  Rule rule(const json &j) {
    expectObject(j);
    const auto int64Of = [this](const json &v) { return int64(v); };
    Rule rule;
    rule.id = member(j, "id", stringOf());
    rule.title = member(j, "title", textOf());
    rule.explain = optionalMember(j, "explain", textOf());
    rule.category = member(j, "category", stringOf());
    rule.safety = member(j, "safety", [this](const json &v) { return safety(v); });
    rule.regenerates =
        optionalMember(j, "regenerates", [this](const json &v) { return boolean(v); });
    rule.match = member(j, "match", [this](const json &v) { return match(v); });
    rule.action = member(j, "action", [this](const json &v) { return action(v); });
    rule.minAgeDays = optionalMember(j, "minAgeDays", int64Of);
    rule.keepNewest = optionalMember(j, "keepNewest", int64Of);
    return rule;
  }

  // A single bad rule rejects the whole catalog; no partial list is returned. A wrong safety in
  // the third rule is reported at "rules[2].safety".
  RuleCatalog catalog(const json &j) {
    expectObject(j);
    RuleCatalog catalog;
    catalog.version = member(j, "version", [this](const json &v) { return int64(v); });
    catalog.updated = optionalMember(j, "updated", stringOf());
    const json &rules = required(j, "rules");
    Scope scope(*this, "rules");
    expect(rules, rules.is_array(), "Array<Rule>");
    catalog.rules.reserve(rules.size());
    for (std::size_t i = 0; i < rules.size(); ++i) {
      Scope item(*this, "[" + std::to_string(i) + "]");
      catalog.rules.push_back(rule(rules[i]));
    }
    return catalog;
  }

  // Maps rule ids to their texts. The ids are not compared with a catalog here, and an entry may
  // be an empty object, which leaves title, explain and hint unset.
  RuleTranslations translations(const json &j) {
    expectObject(j);
    RuleTranslations t;
    t.language = member(j, "language", stringOf());
    const json &rules = required(j, "rules");
    Scope scope(*this, "rules");
    expectObject(rules);
    for (const auto &[id, entry] : rules.items()) {
      Scope item(*this, id);
      expectObject(entry);
      RuleTranslations::Entry e;
      e.title = optionalMember(entry, "title", stringOf());
      e.explain = optionalMember(entry, "explain", stringOf());
      e.hint = optionalMember(entry, "hint", stringOf());
      t.rules.emplace(id, std::move(e));
    }
    return t;
  }

private:
  // Keys from the root down to the value being read, changed only by Scope. An empty path means
  // the root itself.
  std::vector<std::string> path_;
};

// The general template has no body, so only the types specialised below can be decoded. Each
// specialisation forwards to the Decoder method for its type.
template <class T> T decodeValue(Decoder &d, const json &j);
template <> LocalizedText decodeValue(Decoder &d, const json &j) { return d.localizedText(j); }
template <> Safety decodeValue(Decoder &d, const json &j) { return d.safety(j); }
template <> Rule::Action::Kind decodeValue(Decoder &d, const json &j) { return d.actionKind(j); }
template <> Rule::Action decodeValue(Decoder &d, const json &j) { return d.action(j); }
template <> Rule::AnywhereSpec decodeValue(Decoder &d, const json &j) { return d.anywhereSpec(j); }
template <> Rule::FilesSpec decodeValue(Decoder &d, const json &j) { return d.filesSpec(j); }
template <> Rule::Match decodeValue(Decoder &d, const json &j) { return d.match(j); }
template <> Rule decodeValue(Decoder &d, const json &j) { return d.rule(j); }
template <> RuleCatalog decodeValue(Decoder &d, const json &j) { return d.catalog(j); }
template <> RuleTranslations decodeValue(Decoder &d, const json &j) { return d.translations(j); }

// ordered_json keeps the order of insertion, so here and in the encoders below the order of the
// statements is the order of the keys in the output.
ordered_json encodeText(const LocalizedText &text) {
  ordered_json object = ordered_json::object();
  for (const auto &[language, value] : text.values)
    object[language] = value;
  return object;
}

// Where a search spec looks: the roots it walks and the folders it leaves out.
template <typename Spec> void writeScope(const Spec &spec, ordered_json &object) {
  object["roots"] = spec.roots;
  if (spec.excludeUnder)
    object["excludeUnder"] = *spec.excludeUnder;
}

// Takes the object by value to add to what it holds: encodeMatch passes one that already has
// "type", encodeJSON an empty one.
ordered_json encodeAnywhere(const Rule::AnywhereSpec &spec, ordered_json object) {
  object["dirName"] = spec.dirName;
  object["siblingMarkers"] = spec.siblingMarkers;
  writeScope(spec, object);
  object["excludeIfSibling"] = spec.excludeIfSibling;
  return object;
}

ordered_json encodeFiles(const Rule::FilesSpec &spec, ordered_json object) {
  object["extensions"] = spec.extensions;
  object["minBytes"] = spec.minBytes;
  writeScope(spec, object);
  return object;
}

ordered_json encodeMatch(const Rule::Match &match) {
  // Indexed by the number of the match type, so the order must follow that enum, and the words
  // must be those Decoder::match compares with. A new kind needs a name here, a branch below and
  // one in the decoder.
  static constexpr std::array<const char *, 4> typeNames{"path", "children", "anywhere", "files"};
  ordered_json object = ordered_json::object();
  object["type"] = typeNames[static_cast<int>(match.type())];
  if (const auto *p = match.asPath()) {
    object["path"] = p->path;
  } else if (const auto *c = match.asChildren()) {
    object["path"] = c->path;
    if (c->namePattern)
      object["namePattern"] = *c->namePattern;
  } else if (const auto *a = match.asAnywhere()) {
    object = encodeAnywhere(*a, std::move(object));
  } else if (const auto *f = match.asFiles()) {
    object = encodeFiles(*f, std::move(object));
  }
  return object;
}

ordered_json encodeAction(const Rule::Action &action) {
  ordered_json object = ordered_json::object();
  object["type"] = rawValue(action.type);
  if (action.id)
    object["id"] = *action.id;
  if (action.hint)
    object["hint"] = encodeText(*action.hint);
  return object;
}

// Unset optional fields are left out instead of being written as null. The decoder reads both as
// not given, so they come back unset.
ordered_json encodeRule(const Rule &rule) {
  ordered_json object = ordered_json::object();
  object["id"] = rule.id;
  object["title"] = encodeText(rule.title);
  if (rule.explain)
    object["explain"] = encodeText(*rule.explain);
  object["category"] = rule.category;
  object["safety"] = rawValue(rule.safety);
  if (rule.regenerates)
    object["regenerates"] = *rule.regenerates;
  object["match"] = encodeMatch(rule.match);
  object["action"] = encodeAction(rule.action);
  if (rule.minAgeDays)
    object["minAgeDays"] = *rule.minAgeDays;
  if (rule.keepNewest)
    object["keepNewest"] = *rule.keepNewest;
  return object;
}

} // namespace

// Catches only DecodeFailure, so other exceptions, such as a failed allocation, pass through to
// the caller. The catch is by non-const reference so that the error can be moved out.
template <class T> Expected<T, DecodingError> decodeJSON(const json &j) {
  Decoder decoder;
  try {
    return decodeValue<T>(decoder, j);
  } catch (DecodeFailure &failure) {
    return std::move(failure.error);
  }
}

template <class T> Expected<T, DecodingError> decodeJSONText(std::string_view text) {
  // The arguments mean no callback and no exceptions: a syntax error gives a discarded value,
  // which must be tested for before decoding. The error then has an empty path, as no value was
  // reached.
  json parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded())
    return DecodingError{
        DecodingError::Kind::dataCorrupted, {}, "The given data was not valid JSON."};
  return decodeJSON<T>(parsed);
}

ordered_json encodeJSON(const LocalizedText &v) { return encodeText(v); }
ordered_json encodeJSON(Safety v) { return rawValue(v); }
ordered_json encodeJSON(Rule::Action::Kind v) { return rawValue(v); }
ordered_json encodeJSON(const Rule::Action &v) { return encodeAction(v); }
// Encoded alone, the spec has no "type" key; anywhereSpec does not look for one, so the result can
// be decoded again.
ordered_json encodeJSON(const Rule::AnywhereSpec &v) {
  return encodeAnywhere(v, ordered_json::object());
}
ordered_json encodeJSON(const Rule::FilesSpec &v) { return encodeFiles(v, ordered_json::object()); }
ordered_json encodeJSON(const Rule::Match &v) { return encodeMatch(v); }
ordered_json encodeJSON(const Rule &v) { return encodeRule(v); }

ordered_json encodeJSON(const RuleCatalog &catalog) {
  ordered_json object = ordered_json::object();
  object["version"] = catalog.version;
  if (catalog.updated)
    object["updated"] = *catalog.updated;
  // Set to an array up front so that a catalog without rules writes [] and not null, which the
  // decoder would reject.
  object["rules"] = ordered_json::array();
  for (const auto &rule : catalog.rules)
    object["rules"].push_back(encodeRule(rule));
  return object;
}

ordered_json encodeJSON(const RuleTranslations &t) {
  ordered_json rules = ordered_json::object();
  for (const auto &[id, entry] : t.rules) {
    ordered_json e = ordered_json::object();
    if (entry.title)
      e["title"] = *entry.title;
    if (entry.explain)
      e["explain"] = *entry.explain;
    if (entry.hint)
      e["hint"] = *entry.hint;
    rules[id] = std::move(e);
  }
  // In this initializer list each inner pair starts with a string, so the JSON library builds an
  // object from it and not an array of arrays.
  return ordered_json{{"language", t.language}, {"rules", std::move(rules)}};
}

// The template bodies are in this source file, so other sources can link only against the types
// instantiated here. A new decodable type needs a line in this list as well as a decodeValue
// specialisation.
#define BL_DECODABLE(T)                                                                            \
  template Expected<T, DecodingError> decodeJSON<T>(const json &);                                 \
  template Expected<T, DecodingError> decodeJSONText<T>(std::string_view);
BL_DECODABLE(LocalizedText)
BL_DECODABLE(Safety)
BL_DECODABLE(Rule::Action::Kind)
BL_DECODABLE(Rule::Action)
BL_DECODABLE(Rule::AnywhereSpec)
BL_DECODABLE(Rule::FilesSpec)
BL_DECODABLE(Rule::Match)
BL_DECODABLE(Rule)
BL_DECODABLE(RuleCatalog)
BL_DECODABLE(RuleTranslations)
#undef BL_DECODABLE

} // namespace baylark
