/*
 * Turns INI text into a map of typed values and back, and carries the comments of an earlier text
 * into a new one. For reading, LineCutter cuts the bytes into comments, headers and key lines; the
 * last header's prefix goes before each key, and the value is unescaped and given its type.
 * Writing groups the values by section, turns each into text, then escapes it. The two directions
 * mirror each other: a change to an escape, an "@" form or a stream version on one side needs its
 * match on the other.
 */
#include "SettingsText.h"

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QMap>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>
#include <cctype>

namespace baylark::settingsText {

namespace {

constexpr char byteOrderMark[] = "\xEF\xBB\xBF";

// The rules below are QSettings' own for its INI form (Qt 6): how a line ends, how keys and
// values are escaped, and how a value's text stands for its type.

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The inverse of appendEscapedKey: "\" stands for "/", "%" with two hex digits for a code up to
// 0xFF, "%U" with four for one UTF-16 unit. So "a%20b\c" gives "a b/c". A "%" without its digits
// is kept, and reading goes on right after it.
QString unescapedKey(const QByteArray &key) {
  const QString decoded = QString::fromUtf8(key);
  QString result;
  for (qsizetype i = 0; i < decoded.size();) {
    const QChar c = decoded[i];
    if (c == u'\\') {
      result += u'/';
      ++i;
      continue;
    }
    if (c != u'%' || i == decoded.size() - 1) {
      result += c;
      ++i;
      continue;
    }
    qsizetype first = i + 1;
    int digits = 2;
    if (decoded[first] == u'U') {
      ++first;
      digits = 4;
    }
    bool ok = false;
    const ushort code =
        first + digits <= decoded.size() ? decoded.mid(first, digits).toUShort(&ok, 16) : 0;
    if (!ok) {
      result += u'%';
      ++i;
      continue;
    }
    result += QChar(code);
    i = first + digits;
  }
  return result;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Nothing before `limit` is cut, which keeps spaces that an escape wrote. For "a\x20" followed by
// two plain spaces the limit is 2, so the four characters are cut to "a" and one space.
void chopTrailingSpaces(QString &text, qsizetype limit) {
  qsizetype n = text.size();
  while (n > limit && (text[n - 1] == u' ' || text[n - 1] == u'\t'))
    --n;
  text.truncate(n);
}

// A value's text: one text, or a list when it holds a "," outside quotes. Escapes of C, quotes
// that keep spaces and commas, spaces around each part dropped.
bool unescapedValue(const QByteArray &value, QString &text, QStringList &list) {
  static const char escapes[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                    {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                    {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
  // `inQuotes` decides whether a comma splits the value; `quoted` stays set until the next
  // splitting comma and turns off the cut of trailing spaces for that part.
  bool isList = false, inQuotes = false, quoted = false;
  const qsizetype size = value.size();
  qsizetype i = 0;
  const auto skipSpaces = [&] {
    while (i < size && (value[i] == ' ' || value[i] == '\t'))
      ++i;
  };
  skipSpaces();
  qsizetype chopLimit = text.size();
  while (i < size) {
    const char c = value[i];
    if (c == '\\') {
      ++i;
      if (i >= size)
        break;
      const char code = value[i++];
      bool known = false;
      for (const auto &escape : escapes)
        if (code == escape[0]) {
          text += QLatin1Char(escape[1]);
          known = true;
          break;
        }
      // What an escape wrote is kept whole: trailing spaces are cut only after it.
      chopLimit = text.size();
      if (known)
        continue;
      if (code == 'x' || (code >= '0' && code <= '7')) {
        const int base = code == 'x' ? 16 : 8;
        uint number = code == 'x' ? 0 : uint(code - '0');
        if (code == 'x' && (i >= size || hexValue(value[i]) < 0)) {
          chopLimit = text.size();
          continue; // "\x" without digits stands for nothing
        }
        while (i < size) {
          const int digit = hexValue(value[i]);
          if (digit < 0 || digit >= base)
            break;
          number = number * uint(base) + uint(digit);
          ++i;
        }
        text += QChar(char16_t(number));
        chopLimit = text.size();
        continue;
      }
      // A "\" before a line end joins the two lines and adds nothing to the text, with "\r\n" or
      // "\n\r" taken as one line end. Any other unknown code, as in "\q", is dropped together with
      // its "\".
      if ((code == '\n' || code == '\r') && i < size && (value[i] == '\n' || value[i] == '\r') &&
          value[i] != code)
        ++i;
      chopLimit = text.size();
      continue;
    }
    if (c == '"') {
      ++i;
      quoted = true;
      inQuotes = !inQuotes;
      if (!inQuotes) {
        skipSpaces();
        chopLimit = text.size();
      }
      continue;
    }
    if (c == ',' && !inQuotes) {
      if (!quoted)
        chopTrailingSpaces(text, chopLimit);
      if (!isList) {
        isList = true;
        list.clear();
      }
      list.append(text);
      text.clear();
      quoted = false;
      ++i;
      skipSpaces();
      chopLimit = 0;
      continue;
    }
    // The character at `i` is taken whatever it is, so a comma inside quotes becomes text and the
    // loop moves on. The characters that stop the run are ASCII, so no UTF-8 sequence is split
    // between two conversions.
    qsizetype j = i + 1;
    while (j < size && value[j] != '\\' && value[j] != '"' && value[j] != ',')
      ++j;
    text += QString::fromUtf8(value.mid(i, j - i));
    i = j;
  }
  if (!quoted)
    chopTrailingSpaces(text, chopLimit);
  // The part after the last comma counts even when empty: "a," gives the two texts "a" and "".
  if (isList)
    list.append(text);
  return isList;
}

// Each character of `payload` stands for one byte, as textOf made it with QLatin1String, so
// toLatin1 gives the stream's bytes back. `version` must be the one the value was written with.
QVariant fromDataStream(const QString &payload, QDataStream::Version version) {
  QByteArray bytes = payload.toLatin1();
  QDataStream stream(&bytes, QIODevice::ReadOnly);
  stream.setVersion(version);
  QVariant value;
  stream >> value;
  return value;
}

// Numbers and booleans have no "@" form, so 42 comes back as the text "42" and is left for the
// caller to convert. A text that starts with "@" but matches no form stays as it is, while a
// doubled "@" loses one: "@@home" is "@home".
QVariant typedValue(const QString &text) {
  if (text.startsWith(u'@')) {
    if (text.endsWith(u')')) {
      if (text.startsWith(QLatin1String("@ByteArray(")))
        return text.sliced(11).chopped(1).toLatin1();
      if (text.startsWith(QLatin1String("@String(")))
        return text.sliced(8).chopped(1);
      if (text.startsWith(QLatin1String("@Variant(")))
        return fromDataStream(text.sliced(9).chopped(1), QDataStream::Qt_4_0);
      if (text.startsWith(QLatin1String("@DateTime(")))
        return fromDataStream(text.sliced(10).chopped(1), QDataStream::Qt_5_6);
      if (text == QLatin1String("@Invalid()"))
        return {};
    }
    if (text.startsWith(QLatin1String("@@")))
      return text.sliced(1);
  }
  return text;
}

// Gives a QStringList when all parts are plain text, with a doubled "@" reduced to one. A single
// part with only one "@" in front turns the whole list into a QVariantList, so that this part can
// have its own type.
QVariant listValue(const QStringList &texts) {
  QStringList plain = texts;
  for (QString &text : plain) {
    if (!text.startsWith(u'@'))
      continue;
    if (text.size() < 2 || text[1] != u'@') {
      QVariantList values;
      // Read from `texts` and not from `plain`: the loop may already have taken an "@" off earlier
      // parts, and typedValue takes it off itself.
      for (const QString &each : texts)
        values.append(typedValue(each));
      return values;
    }
    text = text.mid(1);
  }
  return plain;
}

// The text a value is written as, before escaping.
QString textOf(const QVariant &value) {
  switch (value.typeId()) {
  case QMetaType::UnknownType:
    return QStringLiteral("@Invalid()");
  case QMetaType::QByteArray: {
    const QByteArray bytes = value.toByteArray();
    return QLatin1String("@ByteArray(") + QLatin1String(bytes.constData(), bytes.size()) + u')';
  }
  case QMetaType::QString:
  case QMetaType::Bool:
  case QMetaType::Int:
  case QMetaType::UInt:
  case QMetaType::LongLong:
  case QMetaType::ULongLong:
  case QMetaType::Double: {
    QString text = value.toString();
    if (text.contains(QChar::Null))
      return QLatin1String("@String(") + text + u')';
    // Doubling the "@" keeps a text that looks like a typed form a text: "@Invalid()" is written
    // "@@Invalid()" and does not read back as no value.
    if (text.startsWith(u'@'))
      text.prepend(u'@');
    return text;
  }
  // Types without a plain text form go through QDataStream. The versions must stay those
  // typedValue reads with, 5.6 for a date and time and 4.0 for the rest, or values already stored
  // no longer read back.
  default: {
    const bool date = value.typeId() == QMetaType::QDateTime;
    QByteArray bytes;
    {
      QDataStream stream(&bytes, QIODevice::WriteOnly);
      stream.setVersion(date ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
      stream << value;
    }
    return QLatin1String(date ? "@DateTime(" : "@Variant(") +
           QLatin1String(bytes.constData(), bytes.size()) + u')';
  }
  }
}

// Leaves only letters, digits and "_", "-", ".", "%" and "\" in the output, so a "=", ";", "#",
// "[" or space in a key cannot be taken for the syntax of its line. U+00E9 becomes "%E9" and
// U+20AC becomes "%U20AC".
void appendEscapedKey(const QString &key, QByteArray &out) {
  static const char hex[] = "0123456789ABCDEF";
  for (const QChar c : key) {
    const char16_t code = c.unicode();
    if (code == u'/') {
      out += '\\';
    } else if ((code >= u'a' && code <= u'z') || (code >= u'A' && code <= u'Z') ||
               (code >= u'0' && code <= u'9') || code == u'_' || code == u'-' || code == u'.') {
      out += char(code);
    } else if (code <= 0xFF) {
      out += '%';
      out += hex[code / 16];
      out += hex[code % 16];
    } else {
      out += "%U";
      for (int shift = 12; shift >= 0; shift -= 4)
        out += hex[(code >> shift) & 0xF];
    }
  }
}

void appendEscapedText(const QString &text, QByteArray &out) {
  // The bytes of these two forms from 0x7F up are written as "\x" escapes. A "@DateTime(" payload
  // goes as UTF-8 instead, which gives the same bytes back once decoded and turned to Latin-1.
  const bool asUtf8 = !(text.startsWith(QLatin1String("@ByteArray(")) ||
                        text.startsWith(QLatin1String("@Variant(")));
  const qsizetype start = out.size();
  bool needsQuotes = false, escapeNextIfDigit = false, afterHighSurrogate = false;
  QStringEncoder toUtf8(QStringEncoder::Utf8);
  for (const QChar c : text) {
    const char16_t code = c.unicode();
    if (code == u';' || code == u',' || code == u'=')
      needsQuotes = true;
    // A numeric escape is read for as long as digits follow, so a digit right after one must be
    // escaped too: NUL and then "7" is written "\0\x37", as "\07" would read as one character. The
    // flag stays set here because the new escape has the same reach.
    if (escapeNextIfDigit && code < 0x80 && hexValue(char(code)) >= 0) {
      out += "\\x" + QByteArray::number(code, 16);
      continue;
    }
    escapeNextIfDigit = false;
    switch (code) {
    case u'\0':
      out += "\\0";
      escapeNextIfDigit = true;
      break;
    case u'\a':
      out += "\\a";
      break;
    case u'\b':
      out += "\\b";
      break;
    case u'\f':
      out += "\\f";
      break;
    case u'\n':
      out += "\\n";
      break;
    case u'\r':
      out += "\\r";
      break;
    case u'\t':
      out += "\\t";
      break;
    case u'\v':
      out += "\\v";
      break;
    case u'"':
    case u'\\':
      out += '\\';
      out += char(code);
      break;
    default:
      if (code <= 0x1F || (code >= 0x7F && !asUtf8)) {
        out += "\\x" + QByteArray::number(code, 16);
        escapeNextIfDigit = true;
      } else if (asUtf8 && (code >= 0x7F || afterHighSurrogate)) {
        // The encoder keeps a high surrogate for the character after it.
        out += toUtf8(QStringView(&c, 1));
      } else {
        out += char(code); // ASCII is its own UTF-8: a list of paths writes at once
      }
    }
    // An ASCII character right after a high surrogate goes through the encoder as well, so that
    // what the encoder still holds comes out before that character and not later.
    afterHighSurrogate = c.isHighSurrogate();
  }
  // Unquoted, a ";" would begin a comment, a "," would split the value into a list, and spaces at
  // either end would be dropped on reading. The opening quote goes in at `start` because `out`
  // already holds the key or earlier items.
  if (needsQuotes ||
      (start < out.size() && (out.at(start) == ' ' || out.at(out.size() - 1) == ' '))) {
    out.insert(start, '"');
    out += '"';
  }
}

void appendValue(const QVariant &value, QByteArray &out) {
  // A list of one element is written as that element: INI cannot tell them apart.
  const bool list = value.typeId() == QMetaType::QStringList ||
                    (value.typeId() == QMetaType::QVariantList && value.toList().size() != 1);
  // A QStringList of one element takes the list path and comes out as its bare text, so it reads
  // back as a QString. A QVariantList of one goes through textOf as a single "@Variant(" value.
  if (!list) {
    appendEscapedText(textOf(value), out);
    return;
  }
  const QVariantList items = value.toList();
  if (items.isEmpty()) {
    out += "@Invalid()"; // an empty list reads back as no value, which reads as an empty list
    return;
  }
  for (qsizetype i = 0; i < items.size(); ++i) {
    if (i > 0)
      out += ", ";
    appendEscapedText(textOf(items[i]), out);
  }
}

// The prefix of the keys under a section's header text.
QString sectionPrefixOf(const QByteArray &header) {
  qsizetype close = header.indexOf(']');
  // A header without its "]" still gives a prefix, from all that follows the "[". readsWhole is
  // what turns such a text down.
  if (close < 0)
    close = header.size();
  const QByteArray name = header.mid(1, close - 1).trimmed();
  // Keys under "[General]" have no prefix. A group that is itself named General is written
  // "[%General]" to keep the two apart, and that header gives "General/".
  if (name.compare("general", Qt::CaseInsensitive) == 0)
    return {};
  if (name.compare("%general", Qt::CaseInsensitive) == 0)
    return QString::fromLatin1(name.mid(1)) + u'/';
  return unescapedKey(name) + u'/';
}

// What a line stands for, for the comments before it: "[" and a section's prefix for a header,
// "=" and the whole key for a key's line, nothing for anything else.
QString anchorOf(const Line &line, QString &section) {
  if (line.kind == Line::Kind::section) {
    // `section` is changed for the caller, who must pass the same variable for each line in order.
    // After "[ui]", whose anchor is "[ui/", the line "w=3" gives "=ui/w".
    section = sectionPrefix(line);
    return u'[' + section;
  }
  if (line.kind != Line::Kind::key || line.equals <= 0)
    return {};
  return u'=' + section + keyOf(line);
}

// Whether what follows a line end inside a value reads as a key's line or a section's header:
// a quote or a "\" left open by mistake, not a value that goes on.
bool looksLikeASetting(const QByteArray &text, qsizetype from) {
  qsizetype i = from;
  while (i < text.size() && isSpace(text[i]))
    ++i;
  if (i < text.size() && text[i] == '[')
    return true;
  const qsizetype name = i;
  // The cast matters: std::isalnum is undefined for a negative value, which a byte of a UTF-8
  // sequence is where char is signed.
  while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_' ||
                             text[i] == '.' || text[i] == '-' || text[i] == '%'))
    ++i;
  if (i == name)
    return false;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
    ++i;
  return i < text.size() && text[i] == '=';
}

} // namespace

LineCutter::LineCutter(std::function<void(const Line &)> take, size_t limit)
    : take_(std::move(take)), limit_(limit) {}

// Quotes, escapes and the line begun are kept between calls, so a text may come in pieces cut
// anywhere. end() must follow the last piece, or a last line without a line end is not handed
// over.
void LineCutter::feed(std::string_view piece) {
  for (const char c : piece)
    takeChar(c);
}

void LineCutter::end() {
  // A text that is only the first bytes of a byte order mark holds those bytes.
  for (const char c : std::string_view(byteOrderMark).substr(0, std::exchange(markSeen_, 0)))
    takeChar(c);
  if (state_ != State::between)
    hand();
}

void LineCutter::takeChar(char c) {
  // A byte order mark at the very start is not part of the text.
  if (atStart_) {
    if (markSeen_ < 3 && c == byteOrderMark[markSeen_]) {
      if (++markSeen_ == 3)
        atStart_ = false;
      return;
    }
    // Cleared before the held bytes are replayed: they go through this method again and would
    // otherwise be matched against the mark once more. For EF BB 41, the first two bytes are
    // replayed and then 41 is taken.
    atStart_ = false;
    for (const char seen : std::string_view(byteOrderMark).substr(0, std::exchange(markSeen_, 0)))
      takeChar(seen);
  }
  switch (state_) {
  case State::between:
    if (c == '\n' || c == '\r')
      lineEnded_ = true;
    if (!isSpace(c))
      begin(c);
    return;
  case State::comment:
    if (c == '\n' || c == '\r') {
      hand();
      lineEnded_ = true;
      return;
    }
    append(c);
    return;
  case State::line:
    break;
  }
  // Without this, the "\n" of a "\" and "\r\n" would end the line in the middle of its value. A
  // character that does not complete the pair goes on to the usual handling below.
  if (joinedPair_) {
    // "\" and "\r\n" (or "\n\r") join the lines: the pair is one line end.
    const bool pair = c == joinedPair_;
    joinedPair_ = 0;
    if (pair) {
      append(c);
      return;
    }
  }
  // An escaped character has no meaning for the cut: \" does not open or close quotes, and \; does
  // not begin a comment.
  if (escaped_) {
    escaped_ = false;
    append(c);
    if (c == '\n' || c == '\r')
      joinedPair_ = c == '\n' ? '\r' : '\n';
    return;
  }
  switch (c) {
  case '=':
    // Taken before the character is appended, so it is the offset of the "=" itself. Only the
    // first one outside quotes counts, and none once the line is cut, as its offset would no
    // longer match the text kept.
    if (!inQuotes_ && line_.equals < 0 && !line_.cut)
      line_.equals = line_.text.size();
    break;
  case '\n':
  case '\r':
    if (!inQuotes_) {
      hand();
      lineEnded_ = true;
      return;
    }
    break;
  case '\\':
    escaped_ = true;
    break;
  case '"':
    inQuotes_ = !inQuotes_;
    break;
  // Ends the line and begins a comment without a line end between them, which is how begin() knows
  // the comment belongs to the key before it. A "#" has no such effect here: "a=1 # x" has the
  // value "1 # x".
  case ';':
    if (!inQuotes_) {
      hand();
      begin(c);
      return;
    }
    break;
  default:
    break;
  }
  append(c);
}

void LineCutter::begin(char c) {
  line_ = Line{};
  inQuotes_ = escaped_ = false;
  joinedPair_ = 0;
  if (c == ';' || c == '#') {
    state_ = State::comment;
    line_.kind = Line::Kind::comment;
    line_.afterKey = lastWasKey_ && !lineEnded_;
  } else {
    state_ = State::line;
    line_.kind = c == '[' ? Line::Kind::section : Line::Kind::other;
  }
  append(c);
}

// Bytes past the limit are dropped but still pass through takeChar, so quotes are followed and the
// line's true end is found.
void LineCutter::append(char c) {
  if (static_cast<size_t>(line_.text.size()) < limit_)
    line_.text += c;
  else
    line_.cut = true;
}

// Callers that stopped at a line end set `lineEnded_` after this call, since it is cleared here.
// `take_` gets a reference to `line_`, which the next begin() resets, so a taker that keeps the
// line must copy it, as lines() does.
void LineCutter::hand() {
  if (line_.kind == Line::Kind::other && line_.equals >= 0)
    line_.kind = Line::Kind::key;
  state_ = State::between;
  lineEnded_ = false;
  lastWasKey_ = line_.kind == Line::Kind::key;
  take_(line_);
}

namespace {

// Each line of a whole text, handed to `take` in order.
void eachLine(const QByteArray &text, std::function<void(const Line &)> take) {
  LineCutter cutter(std::move(take));
  cutter.feed(std::string_view(text.constData(), static_cast<size_t>(text.size())));
  cutter.end();
}

} // namespace

std::vector<Line> lines(const QByteArray &text) {
  std::vector<Line> all;
  eachLine(text, [&all](const Line &line) { all.push_back(line); });
  return all;
}

QString sectionPrefix(const Line &header) { return sectionPrefixOf(header.text); }

QString keyOf(const Line &line) {
  return line.equals < 0 ? QString() : unescapedKey(line.text.left(line.equals).trimmed());
}

QVariant valueOf(const Line &line) {
  if (line.equals < 0)
    return {};
  QString value;
  QStringList list;
  return unescapedValue(line.text.mid(line.equals + 1), value, list) ? listValue(list)
                                                                     : typedValue(value);
}

// Stricter than parse, which skips what it cannot read. An empty text is whole. For a quote left
// open, as in a="1 followed by a line b=2, the cutter gives one long line, and the "b=" after its
// line end gives the damage away.
bool readsWhole(const QByteArray &text) {
  bool whole = true;
  eachLine(text, [&whole](const Line &line) {
    if (!whole || line.kind == Line::Kind::comment)
      return;
    // A raw NUL does not come from write(), which puts "%00" in a key and "\0" in a value.
    if (line.kind == Line::Kind::other || line.text.contains('\0')) {
      whole = false;
      return;
    }
    if (line.kind == Line::Kind::section) {
      // In "[ui] ; note" the cutter ends the header at the ";", which leaves a space after the
      // "]".
      QByteArray header = line.text;
      while (!header.isEmpty() && (header.back() == ' ' || header.back() == '\t'))
        header.chop(1);
      whole = header.endsWith(']') && !header.contains('\n') && !header.contains('\r');
      return;
    }
    // A line end inside a key's line stands inside quotes or after a "\".
    for (qsizetype i = 0; i < line.text.size() && whole; ++i)
      if ((line.text[i] == '\n' || line.text[i] == '\r') && looksLikeASetting(line.text, i + 1))
        whole = false;
  });
  return whole;
}

// Keys before the first header have no prefix, like those of "[General]". When a key stands twice,
// the later line wins, and lines that are neither header nor key are passed over.
QVariantMap parse(const QByteArray &text) {
  QVariantMap values;
  QString section;
  eachLine(text, [&](const Line &line) {
    if (line.kind == Line::Kind::section)
      section = sectionPrefix(line);
    else if (line.kind == Line::Kind::key)
      values.insert(section + keyOf(line), valueOf(line));
  });
  return values;
}

QByteArray write(const QVariantMap &values) {
  QMap<QString, QVariantMap> sections;
  for (auto it = values.begin(); it != values.end(); ++it) {
    // Only the first "/" separates section from key; later ones become "\" in the key.
    // "ui/window/size" is written as "window\size" under "[ui]". Keys without a "/" share the
    // empty section, which sorts first and is named General.
    const qsizetype slash = it.key().indexOf(u'/');
    sections[slash < 0 ? QString() : it.key().left(slash)].insert(
        slash < 0 ? it.key() : it.key().mid(slash + 1), it.value());
  }
  QByteArray out;
  for (auto section = sections.begin(); section != sections.end(); ++section) {
    QByteArray name;
    appendEscapedKey(section.key(), name);
    if (name.isEmpty())
      name = "General";
    else if (name.compare("general", Qt::CaseInsensitive) == 0)
      name = "%General";
    if (!out.isEmpty())
      out += '\n';
    out += '[' + name + "]\n";
    for (auto entry = section->begin(); entry != section->end(); ++entry) {
      appendEscapedKey(entry.key(), out);
      out += '=';
      appendValue(entry.value(), out);
      out += '\n';
    }
  }
  return out;
}

// With the previous text "; size", "[ui]", "w=3 ; px" and the value 4 for "ui/w", the result is ";
// size", "[ui]", "w=4 ; px". Keys and values come from `values` alone; `previous` gives only its
// comments. The end-of-line comment of a key no longer written is dropped.
QByteArray write(const QVariantMap &values, const QByteArray &previous) {
  // Each run of comment lines, by the line that came after it, and the comment at the end of a
  // key's line, by its key.
  QList<std::pair<QString, QByteArray>> comments;
  QMap<QString, QByteArray> inlineComments;
  QByteArray run;
  QString section, lastKey;
  for (const Line &line : lines(previous)) {
    if (line.kind == Line::Kind::comment) {
      if (line.afterKey)
        inlineComments.insert(lastKey, line.text.trimmed());
      else
        run += line.text.trimmed() + '\n';
      continue;
    }
    const QString anchor = anchorOf(line, section);
    lastKey = anchor.startsWith(u'=') ? anchor : QString();
    // A run before a line without an anchor is kept and goes to the next line that has one.
    if (run.isEmpty() || anchor.isEmpty())
      continue;
    comments.append({anchor, run});
    run.clear();
  }
  const QByteArray written = write(values);
  if (comments.isEmpty() && inlineComments.isEmpty() && run.isEmpty())
    return written;
  QByteArray out;
  // The second pass starts at the top of the new text, so the prefix left from the last header of
  // the old one must not reach it.
  section.clear();
  // What this writer writes holds no line end inside a value: each line of it is a line.
  for (const QByteArray &text : written.split('\n')) {
    const std::vector<Line> cut = lines(text);
    const QString anchor = cut.empty() ? QString() : anchorOf(cut.front(), section);
    // Erasing a run once written keeps it from appearing twice. When several runs share an anchor,
    // as when a section stood twice in the old text, they all go before its line in their old
    // order.
    for (auto it = comments.begin(); !anchor.isEmpty() && it != comments.end();) {
      if (it->first != anchor) {
        ++it;
        continue;
      }
      out += it->second;
      it = comments.erase(it);
    }
    out += text;
    if (const auto comment = inlineComments.constFind(anchor); comment != inlineComments.cend())
      out += ' ' + *comment;
    out += '\n';
  }
  out.chop(1); // the text written ends with "\n": the split's last part was empty
  // Comments whose key or section is gone are kept at the end, before the run that already closed
  // the old text.
  for (const auto &[anchor, before] : comments)
    out += before;
  return out + run;
}

} // namespace baylark::settingsText
