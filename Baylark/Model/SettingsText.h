#pragma once
#include <QByteArray>
#include <QVariantMap>

namespace baylark::settingsText {

// The settings file's text as QSettings reads and writes its INI form, so that the file stays
// what earlier versions (which wrote it through QSettings) and QSettings itself read: keys of
// [General] by their name, others as "section/key"; values as QSettings gives them back (a
// text, a list of texts, data as a QByteArray, nothing for "@Invalid()", and any other type as
// QSettings stores it in "@Variant(...)"). INI keeps no types: a Boolean is written as "true" or
// "false" and comes back as that text, a list of one text as that text.
// A line whose first character after spaces is ";" or "#" is a comment (QSettings reads a "#"
// line as a key; no file it writes has one).
QVariantMap parse(const QByteArray &text);
// Sections in order ([General] first), keys in order within each, "\n" at every line's end.
QByteArray write(const QVariantMap &values);
// The same, with the comment lines of `previous` carried over: each run of them stands before
// the line it stood before there (a key or a section's header), or at the end once that line is
// gone.
QByteArray write(const QVariantMap &values, const QByteArray &previous);

} // namespace baylark::settingsText
