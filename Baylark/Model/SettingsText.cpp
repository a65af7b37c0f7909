#include "SettingsText.h"

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QMap>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>

namespace baylark::settingsText {

namespace {

// The rules below are QSettings' own for its INI form (Qt 6): how a line ends, how keys and
// values are escaped, and how a value's text stands for its type.

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isSpecial(char c) {
  return c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\';
}

// One logical line from `pos`: a quoted value may run over line ends, "\" joins the next line,
// and ";" outside quotes starts a comment. False at the end of the text.
bool readLine(const QByteArray &data, qsizetype &pos, qsizetype &lineStart, qsizetype &lineLength,
              qsizetype &equalsPos) {
  const qsizetype size = data.size();
  bool inQuotes = false;
  equalsPos = -1;
  lineStart = pos;
  while (lineStart < size && isSpace(data[lineStart]))
    ++lineStart;
  qsizetype i = lineStart;
  while (i < size) {
    char c = data[i];
    while (!isSpecial(c)) {
      if (++i == size)
        goto end;
      c = data[i];
    }
    ++i;
    if (c == '=') {
      if (!inQuotes && equalsPos == -1)
        equalsPos = i - 1;
    } else if (c == '\n' || c == '\r') {
      if (i == lineStart + 1) {
        ++lineStart;
      } else if (!inQuotes) {
        --i;
        goto end;
      }
    } else if (c == '\\') {
      if (i < size) {
        const char next = data[i++];
        if (i < size) {
          const char after = data[i];
          if ((next == '\n' && after == '\r') || (next == '\r' && after == '\n'))
            ++i;
        }
      }
    } else if (c == '"') {
      inQuotes = !inQuotes;
    } else { // ';'
      if (i == lineStart + 1) {
        while (i < size && data[i] != '\n' && data[i] != '\r')
          ++i;
        while (i < size && isSpace(data[i]))
          ++i;
        lineStart = i;
      } else if (!inQuotes) {
        --i;
        goto end;
      }
    }
  }
end:
  pos = i;
  lineLength = i - lineStart;
  return lineLength > 0;
}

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
    qsizetype j = i + 1;
    while (j < size && value[j] != '\\' && value[j] != '"' && value[j] != ',')
      ++j;
    text += QString::fromUtf8(value.mid(i, j - i));
    i = j;
  }
  if (!quoted)
    chopTrailingSpaces(text, chopLimit);
  if (isList)
    list.append(text);
  return isList;
}

QVariant fromDataStream(const QString &payload, QDataStream::Version version) {
  QByteArray bytes = payload.toLatin1();
  QDataStream stream(&bytes, QIODevice::ReadOnly);
  stream.setVersion(version);
  QVariant value;
  stream >> value;
  return value;
}

QVariant valueOf(const QString &text) {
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

QVariant listValue(const QStringList &texts) {
  QStringList plain = texts;
  for (QString &text : plain) {
    if (!text.startsWith(u'@'))
      continue;
    if (text.size() < 2 || text[1] != u'@') {
      QVariantList values;
      for (const QString &each : texts)
        values.append(valueOf(each));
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
    if (text.startsWith(u'@'))
      text.prepend(u'@');
    return text;
  }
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
  const bool asUtf8 = !(text.startsWith(QLatin1String("@ByteArray(")) ||
                        text.startsWith(QLatin1String("@Variant(")));
  const qsizetype start = out.size();
  bool needsQuotes = false, escapeNextIfDigit = false, afterHighSurrogate = false;
  QStringEncoder toUtf8(QStringEncoder::Utf8);
  for (const QChar c : text) {
    const char16_t code = c.unicode();
    if (code == u';' || code == u',' || code == u'=')
      needsQuotes = true;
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
    afterHighSurrogate = c.isHighSurrogate();
  }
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

// The prefix of the keys under a section's header line: empty for [General]. An unclosed
// "[name" names its section all the same, as QSettings reads it.
QString sectionPrefix(const QByteArray &line) {
  qsizetype close = line.indexOf(']');
  if (close < 0)
    close = line.size();
  const QByteArray name = line.mid(1, close - 1).trimmed();
  if (name.compare("general", Qt::CaseInsensitive) == 0)
    return {};
  if (name.compare("%general", Qt::CaseInsensitive) == 0)
    return QString::fromLatin1(name.mid(1)) + u'/';
  return unescapedKey(name) + u'/';
}

bool isComment(const QByteArray &line) {
  const QByteArray trimmed = line.trimmed();
  return trimmed.startsWith(';') || trimmed.startsWith('#');
}

// What a line of the text stands for, for the comments before it: "[" and a section's prefix
// for a header, "=" and the whole key for a key's line, nothing for anything else.
QString anchorOf(const QByteArray &line, QString &section) {
  const QByteArray trimmed = line.trimmed();
  if (trimmed.startsWith('[')) {
    section = sectionPrefix(trimmed);
    return u'[' + section;
  }
  const qsizetype equals = trimmed.indexOf('=');
  if (equals <= 0)
    return {};
  return u'=' + section + unescapedKey(trimmed.left(equals).trimmed());
}

// The comment a key's line ends with ("key=value ; why"), from its ";" on: a ";" outside quotes
// and escapes ends the value, as QSettings reads it. Empty when there is none.
QByteArray inlineComment(const QByteArray &line) {
  const qsizetype equals = line.indexOf('=');
  if (equals <= 0)
    return {};
  bool inQuotes = false;
  for (qsizetype i = equals + 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\')
      ++i;
    else if (c == '"')
      inQuotes = !inQuotes;
    else if (c == ';' && !inQuotes)
      return line.mid(i).trimmed();
  }
  return {};
}

} // namespace

QVariantMap parse(const QByteArray &text) {
  QByteArray data = text;
  if (data.startsWith("\xEF\xBB\xBF"))
    data = data.mid(3);
  QVariantMap values;
  QString section;
  qsizetype pos = 0, lineStart = 0, lineLength = 0, equalsPos = 0;
  while (readLine(data, pos, lineStart, lineLength, equalsPos)) {
    const QByteArray line = data.mid(lineStart, lineLength);
    if (line.startsWith('#'))
      continue;
    if (line.startsWith('[')) {
      section = sectionPrefix(line);
      continue;
    }
    if (equalsPos < 0)
      continue;
    const qsizetype equals = equalsPos - lineStart;
    const QString key = section + unescapedKey(line.left(equals).trimmed());
    QString value;
    QStringList list;
    values.insert(key, unescapedValue(line.mid(equals + 1), value, list) ? listValue(list)
                                                                         : valueOf(value));
  }
  return values;
}

QByteArray write(const QVariantMap &values) {
  QMap<QString, QVariantMap> sections;
  for (auto it = values.begin(); it != values.end(); ++it) {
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

QByteArray write(const QVariantMap &values, const QByteArray &previous) {
  // Each run of comment lines, by the line that came after it, and the comment at the end of a
  // key's line, by its key.
  QList<std::pair<QString, QByteArray>> comments;
  QMap<QString, QByteArray> inlineComments;
  QByteArray run;
  QString section;
  for (const QByteArray &line : previous.split('\n')) {
    if (isComment(line)) {
      run += line.trimmed() + '\n';
      continue;
    }
    const QString anchor = anchorOf(line, section);
    if (anchor.startsWith(u'='))
      if (const QByteArray comment = inlineComment(line); !comment.isEmpty())
        inlineComments.insert(anchor, comment);
    if (run.isEmpty() || anchor.isEmpty())
      continue;
    comments.append({anchor, run});
    run.clear();
  }
  const QByteArray written = write(values);
  if (comments.isEmpty() && inlineComments.isEmpty() && run.isEmpty())
    return written;
  QByteArray out;
  section.clear();
  for (const QByteArray &line : written.split('\n')) {
    const QString anchor = anchorOf(line, section);
    for (auto it = comments.begin(); !anchor.isEmpty() && it != comments.end();) {
      if (it->first != anchor) {
        ++it;
        continue;
      }
      out += it->second;
      it = comments.erase(it);
    }
    out += line;
    if (const auto comment = inlineComments.constFind(anchor); comment != inlineComments.cend())
      out += ' ' + *comment;
    out += '\n';
  }
  out.chop(1); // the text written ends with "\n": the split's last part was empty
  for (const auto &[anchor, lines] : comments)
    out += lines;
  return out + run;
}

} // namespace baylark::settingsText
