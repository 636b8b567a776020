#include "initext.h"

bool IniText::holdsSerializedValue(const QByteArray &value)
{
    // Elements are separated by commas outside quotes; each is looked at from its first
    // character after blanks and opening quotes, as QSettings unescapes it.
    bool atStart = true;
    bool quoted = false;
    for (int i = 0; i < value.size(); ++i) {
        const char c = value.at(i);
        if (atStart) {
            if (c == ' ' || c == '\t')
                continue;
            if (c == '"') {
                quoted = !quoted;
                continue;
            }
            if (c == '@') {
                // "@@" is QSettings' own escape for a text that starts with "@".
                if (i + 1 < value.size() && value.at(i + 1) == '@') {
                    atStart = false;
                    ++i;
                    continue;
                }
                return true;
            }
            if (c == '\\') {
                // Only a numeric escape can spell the "@"; "\"" and the like (QSettings writes a
                // text that starts with a quote so) cannot.
                const char next = i + 1 < value.size() ? value.at(i + 1) : '\0';
                // A numeric escape ("\x40", "\100") is the character of its value's low 16
                // bits, as QSettings reads it: QSettings writes every character beyond Latin-1
                // so, and only "@" matters here.
                const bool hex = next == 'x' || next == 'X';
                if (hex || (next >= '0' && next <= '7')) {
                    quint32 code = 0;
                    int at = hex ? i + 2 : i + 1;
                    for (; at < value.size(); ++at) {
                        const char digit = value.at(at);
                        const int cipher = digit >= '0' && digit <= '9' ? digit - '0'
                            : hex && digit >= 'a' && digit <= 'f'      ? digit - 'a' + 10
                            : hex && digit >= 'A' && digit <= 'F'      ? digit - 'A' + 10
                                                                       : -1;
                        if (cipher < 0 || (!hex && cipher > 7))
                            break;
                        code = (code << (hex ? 4 : 3)) | quint32(cipher);
                    }
                    if ((code & 0xFFFF) == '@')
                        return true;
                    atStart = false;
                    i = at - 1;
                    continue;
                }
                // A line that goes on in the next: the element has not begun yet.
                if (next == '\n' || next == '\r') {
                    ++i;
                    if (next == '\r' && i + 1 < value.size() && value.at(i + 1) == '\n')
                        ++i;
                    continue;
                }
                atStart = false;
                ++i;
                continue;
            }
            atStart = false;
        }
        if (c == '"')
            quoted = !quoted;
        else if (c == '\\')
            ++i;
        else if (c == ',' && !quoted)
            atStart = true;
    }
    return false;
}

QByteArray IniText::withoutSerializedValues(const QByteArray &text, QStringList *dropped)
{
    const QList<QByteArray> lines = text.split('\n');
    QByteArray kept;
    kept.reserve(text.size());
    for (int i = 0; i < lines.size(); ++i) {
        // A line that ends with "\" goes on in the next one.
        QByteArray logical = lines.at(i);
        int last = i;
        while (last + 1 < lines.size() && logical.endsWith('\\')) {
            ++last;
            logical += '\n' + lines.at(last);
        }
        const QByteArray trimmed = logical.trimmed();
        const int equals = logical.indexOf('=');
        const bool setting = equals > 0 && !trimmed.startsWith(';') && !trimmed.startsWith('#') && !trimmed.startsWith('[');
        if (setting && holdsSerializedValue(logical.mid(equals + 1))) {
            if (dropped)
                dropped->append(QString::fromLatin1(logical.left(equals).trimmed()));
        } else {
            kept += logical;
            if (last + 1 < lines.size())
                kept += '\n';
        }
        i = last;
    }
    return kept;
}
