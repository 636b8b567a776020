#pragma once

#include <QByteArray>
#include <QStringList>

// The text of an INI file before QSettings reads it. QSettings decodes a value that starts with
// "@" as serialized data ("@Variant(…)" through QDataStream, "@ByteArray(…)", "@Rect(…)" …), and
// the variant decoder takes whatever bytes it is given: a crafted value of a few dozen bytes has
// crashed it. None of the suite's files holds such a value (QSettings itself writes a text that
// starts with "@" as "@@"), so a file anyone else could have written is read without them.
class IniText
{
public:
    // text without the lines (a line and the lines it continues with a final "\") whose value has
    // an element that QSettings would take for serialized data: one that starts with a single "@",
    // written as it is or as a numeric escape sequence. dropped receives the removed lines' keys.
    static QByteArray withoutSerializedValues(const QByteArray &text, QStringList *dropped = nullptr);

    // Whether one value (the text after "=") has such an element.
    static bool holdsSerializedValue(const QByteArray &value);
};
