#pragma once
#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <cstddef>
#include <functional>
#include <limits>
#include <string_view>
#include <vector>

namespace baylark::settingsText {

// The settings file's text as QSettings reads and writes its INI form, so that the file stays
// what earlier versions (which wrote it through QSettings) and QSettings itself read: keys of
// [General] by their name, others as "section/key"; values as QSettings gives them back (a
// text, a list of texts, data as a QByteArray, nothing for "@Invalid()", and any other type as
// QSettings stores it in "@Variant(...)"). INI keeps no types: a Boolean is written as "true" or
// "false" and comes back as that text, a list of one text as that text.
//
// One rule says where a line ends, for every reader of the file: a value in quotes runs on over
// line ends, a "\" at a line's end joins the next line to it, and a ";" outside quotes ends the
// line and starts a comment to the end of that line. A line whose first character after spaces
// is ";" or "#" is a comment to the end of its line (QSettings reads a "#" line as a key; no file
// it writes has one).

// One line of the text as that rule cuts it.
struct Line {
  enum class Kind {
    comment, // ";" or "#" first, to the end of its line
    section, // "[" first
    key,     // a "=" outside quotes
    other,   // none of them: not a line of settings
  };
  Kind kind = Kind::other;
  QByteArray text;       // from its first character that is not a space
  qsizetype equals = -1; // key: where its first "=" outside quotes stands in `text`
  // comment: it began on the line of the key before it ("key=value ; why").
  bool afterKey = false;
  // Longer than the cutter's limit: `text` holds its beginning, the rest was passed over.
  bool cut = false;
};

// Cuts a text handed over in pieces into its lines, in order, each handed to `take` as it ends.
// A line longer than `limit` bytes is handed over cut (see Line::cut).
class LineCutter {
public:
  explicit LineCutter(std::function<void(const Line &)> take,
                      size_t limit = std::numeric_limits<size_t>::max());
  void feed(std::string_view piece);
  // The last line, when the text does not end with a line end.
  void end();

private:
  void takeChar(char c);
  void begin(char c);
  void append(char c);
  void hand();

  enum class State { between, line, comment };
  std::function<void(const Line &)> take_;
  size_t limit_;
  State state_ = State::between;
  Line line_;
  bool inQuotes_ = false;
  bool escaped_ = false;    // the character before was a "\"
  char joinedPair_ = 0;     // after "\" and a line end: the other half of a "\r\n" pair
  bool lineEnded_ = true;   // a line end stood since the last line was handed over
  bool lastWasKey_ = false; // the last line handed over was a key's
  bool atStart_ = true;     // nothing taken yet but the first bytes of a byte order mark
  int markSeen_ = 0;
};

// Every line of `text`.
std::vector<Line> lines(const QByteArray &text);

// The section a header line opens, as the prefix of its keys: empty for [General]. An unclosed
// "[name" names its section all the same, as QSettings reads it.
QString sectionPrefix(const Line &header);
// A key line's key, without its section, and its value.
QString keyOf(const Line &line);
QVariant valueOf(const Line &line);

// Whether the text reads whole as settings: every line a key, a section header or a comment,
// and no line of one value standing where a key or section would (a quote or a "\" left open
// by mistake would otherwise take the next setting into the value before it).
bool readsWhole(const QByteArray &text);

QVariantMap parse(const QByteArray &text);
// Sections in order ([General] first), keys in order within each, "\n" at every line's end.
QByteArray write(const QVariantMap &values);
// The same, with the comment lines of `previous` carried over: each run of them stands before
// the line it stood before there (a key or a section's header), or at the end once that line is
// gone; a comment after a key's value stays after it.
QByteArray write(const QVariantMap &values, const QByteArray &previous);

} // namespace baylark::settingsText
