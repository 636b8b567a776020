#pragma once

#include <QByteArray>
#include <QStringList>
#include <QVariantMap>

class QTextCodec;

// INI text as "TS.ini", "service.ini" and the registry files off Windows hold it, read by a line
// parser of our own rather than by QSettings: QSettings decodes a value that starts with "@" as
// serialized data ("@Variant(…)" through QDataStream, "@ByteArray(…)", "@Rect(…)" …), and its
// variant decoder takes whatever bytes it is given (a crafted value of a few dozen bytes has
// crashed it). Here every value is text, and one that QSettings would decode is not read at all.
//
// What is read, as QSettings reads plain text:
// - lines end with CR, LF or CR LF; a backslash before the line end continues the line;
// - "[name]" starts a section; "[General]" (any letter case) holds the keys outside any section;
// - lines that start with ";" or "#" are comments, and so is what follows a ";" outside quotes;
// - "key=value": blanks around both are trimmed; the key keeps its letter case, "%XX" and
//   "%UXXXX" stand for a character, "\" for "/"; the first "=" outside quotes ends the key;
// - in the value, "…" quotes (keeping blanks, ";" and ","), and the escapes \" \\ \' \? \a \b \f
//   \n \r \t \v, \x followed by hex digits, \ followed by octal digits; a backslash before any
//   other character drops both;
// - a value's elements are separated by commas outside quotes; QSettings reads such a value as a
//   list, which its callers' toString() turns into empty text. Here it stays one text, commas
//   and blanks as written ("Tesmar, Render"), which is what a person writing it means;
// - an element that starts with "@@" reads as "@…"; a value with an element that starts with a
//   single "@" (written as it is, quoted or as an escape) is not read at all.
// Unlike QSettings, a quote never reaches past the end of its line, so a stray quote cannot hide
// the lines after it. Time and memory grow with the text's size alone.
class IniText
{
public:
    // Every value of text by "section/key" ("key" for the keys outside any section), each a
    // QString. codec: the values' encoding, UTF-8 when null; a UTF-8 byte order mark at the start
    // makes them UTF-8 whatever is asked. Keys are Latin-1 and their escapes.
    // refused receives, in file order, the keys of the values not read as serialized data.
    static QVariantMap read(const QByteArray &text, QTextCodec *codec = nullptr, QStringList *refused = nullptr);

    // values as INI text in the form QSettings writes (ASCII, its escapes and quotes, a "@" at
    // the start of a text doubled, the first level of a key as the section, "[General]" for keys
    // without one), which read() gives back as the same texts. Texts, numbers and truth values
    // are written as their text, a list of texts as one text joined by ", "; any other value is
    // left out and its key named in skipped.
    static QByteArray write(const QVariantMap &values, QStringList *skipped = nullptr);
};
