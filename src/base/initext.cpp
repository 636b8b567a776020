#include "initext.h"

#include <QTextCodec>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "a//b/" as "a/b": the form QSettings looks keys up in.
QString normalized(const QString &key)
{
    if (!key.startsWith(QLatin1Char('/')) && !key.endsWith(QLatin1Char('/')) && !key.contains(QLatin1String("//")))
        return key;
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

// One line of the text, continuations joined: [start, end) without a trailing comment, and the
// first "=" outside quotes (-1 when there is none).
struct Line
{
    int start = 0;
    int end = 0;
    int equals = -1;
};

class Reader
{
public:
    Reader(const QByteArray &text, int start, QTextCodec *codec)
        : m_data(text.constData())
        , m_size(text.size())
        , m_pos(start)
        , m_codec(codec)
    {
    }

    // Moves past blank lines and comments to the next line; false at the end of the text.
    bool nextLine(Line *line)
    {
        while (m_pos < m_size) {
            const char c = m_data[m_pos];
            if (isBlank(c) || isLineEnd(c)) {
                ++m_pos;
            } else if (c == ';' || c == '#') {
                skipToLineEnd();
            } else {
                scanLine(line);
                return true;
            }
        }
        return false;
    }

    const char *data() const { return m_data; }

    // "[name]": the prefix of the section's keys, "name/"; empty for "[General]".
    QString sectionPrefix(const Line &line) const
    {
        int close = line.start + 1;
        while (close < line.end && m_data[close] != ']')
            ++close;
        const QByteArray name = QByteArray(m_data + line.start + 1, close - line.start - 1).trimmed();
        if (name.compare("general", Qt::CaseInsensitive) == 0)
            return QString();
        // QSettings writes a section that is really named "General" so.
        if (name.compare("%general", Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(name.mid(1)) + QLatin1Char('/');
        const QString path = normalized(key(name.constData(), 0, name.size()));
        return path.isEmpty() ? QString() : path + QLatin1Char('/');
    }

    // The key of a line, unescaped.
    QString lineKey(const Line &line) const
    {
        int end = line.equals;
        while (end > line.start && isBlank(m_data[end - 1]))
            --end;
        return key(m_data, line.start, end);
    }

    // The value of a line, unescaped; false when an element of it starts with a single "@".
    bool lineValue(const Line &line, QString *value) const
    {
        return unescapedValue(line.equals + 1, line.end, value);
    }

private:
    void skipToLineEnd()
    {
        while (m_pos < m_size && !isLineEnd(m_data[m_pos]))
            ++m_pos;
    }

    void scanLine(Line *line)
    {
        line->start = m_pos;
        line->equals = -1;
        bool quoted = false;
        int i = m_pos;
        while (i < m_size && !isLineEnd(m_data[i])) {
            const char c = m_data[i];
            if (c == '\\') {
                // The next character belongs to the escape, a line end included: the line goes
                // on in the next one (CR LF and LF CR count as one line end).
                ++i;
                if (i < m_size) {
                    const char escaped = m_data[i++];
                    if (isLineEnd(escaped) && i < m_size && isLineEnd(m_data[i]) && m_data[i] != escaped)
                        ++i;
                }
                continue;
            }
            if (c == '"') {
                quoted = !quoted;
            } else if (c == '=' && !quoted && line->equals < 0) {
                line->equals = i;
            } else if (c == ';' && !quoted) {
                line->end = i;
                m_pos = i;
                skipToLineEnd();
                return;
            }
            ++i;
        }
        line->end = i;
        m_pos = i;
    }

    // QSettings' key escapes: "\" for "/", "%XX" and "%UXXXX" for a character; everything else
    // as Latin-1.
    static QString key(const char *data, int from, int to)
    {
        QString result;
        result.reserve(to - from);
        int i = from;
        while (i < to) {
            const char c = data[i];
            if (c == '\\') {
                result += QLatin1Char('/');
                ++i;
                continue;
            }
            if (c == '%') {
                const bool wide = i + 1 < to && data[i + 1] == 'U';
                const int first = wide ? i + 2 : i + 1;
                const int digits = wide ? 4 : 2;
                if (first + digits <= to) {
                    uint code = 0;
                    int at = first;
                    for (; at < first + digits && hexValue(data[at]) >= 0; ++at)
                        code = code * 16 + uint(hexValue(data[at]));
                    if (at == first + digits) {
                        result += QChar(ushort(code));
                        i = at;
                        continue;
                    }
                }
            }
            result += QLatin1Char(c);
            ++i;
        }
        return result;
    }

    bool unescapedValue(int from, int to, QString *value) const
    {
        QString result;
        result.reserve(to - from);
        QByteArray pending; // plain bytes not decoded yet
        const auto flush = [&] {
            if (!pending.isEmpty()) {
                result += m_codec->toUnicode(pending);
                pending.clear();
            }
        };
        int elementStart = 0; // where the current element's text begins in result
        bool beforeElement = true;
        int fixed = 0; // result up to here came from quotes or escapes: trailing blanks stay
        // An element that starts with "@@" keeps one "@"; one that starts with a single "@"
        // is what QSettings would decode.
        const auto endElement = [&] {
            flush();
            if (result.size() <= elementStart || result.at(elementStart) != QLatin1Char('@'))
                return true;
            if (result.size() <= elementStart + 1 || result.at(elementStart + 1) != QLatin1Char('@'))
                return false;
            result.remove(elementStart, 1);
            if (fixed > elementStart)
                --fixed;
            return true;
        };

        bool quoted = false;
        int i = from;
        while (i < to && isBlank(m_data[i]))
            ++i;
        while (i < to) {
            const char c = m_data[i];
            if (beforeElement) {
                // Blanks after a comma stay as written; the element begins after them.
                if (!quoted && isBlank(c)) {
                    pending += c;
                    ++i;
                    continue;
                }
                flush();
                elementStart = result.size();
                beforeElement = false;
            }
            if (c == '\\') {
                flush();
                i = escape(i + 1, to, &result);
                fixed = result.size();
            } else if (c == '"') {
                flush();
                quoted = !quoted;
                ++i;
                fixed = result.size();
                // Blanks after a closing quote are not part of the text.
                if (!quoted) {
                    while (i < to && isBlank(m_data[i]))
                        ++i;
                }
            } else if (c == ',' && !quoted) {
                if (!endElement())
                    return false;
                result += QLatin1Char(',');
                ++i;
                beforeElement = true;
            } else {
                int end = i + 1;
                while (end < to && m_data[end] != '\\' && m_data[end] != '"' && m_data[end] != ',')
                    ++end;
                pending.append(m_data + i, end - i);
                i = end;
            }
        }
        if (!endElement())
            return false;
        int size = result.size();
        while (size > fixed && (result.at(size - 1) == QLatin1Char(' ') || result.at(size - 1) == QLatin1Char('\t')))
            --size;
        result.truncate(size);
        *value = result;
        return true;
    }

    // The escape whose character is at i; returns where the text goes on.
    int escape(int i, int to, QString *result) const
    {
        if (i >= to)
            return i;
        const char c = m_data[i++];
        switch (c) {
        case 'a': *result += QLatin1Char('\a'); return i;
        case 'b': *result += QLatin1Char('\b'); return i;
        case 'f': *result += QLatin1Char('\f'); return i;
        case 'n': *result += QLatin1Char('\n'); return i;
        case 'r': *result += QLatin1Char('\r'); return i;
        case 't': *result += QLatin1Char('\t'); return i;
        case 'v': *result += QLatin1Char('\v'); return i;
        case '"':
        case '?':
        case '\'':
        case '\\': *result += QLatin1Char(c); return i;
        default: break;
        }
        if (c == 'x' || (c >= '0' && c <= '7')) {
            // As many digits as follow; the character is the number's low 16 bits, as QSettings
            // takes it. "\x" without a digit stands for nothing.
            const bool hex = c == 'x';
            quint32 code = hex ? 0 : quint32(c - '0');
            bool any = !hex;
            for (; i < to; ++i) {
                const int digit = hexValue(m_data[i]);
                if (digit < 0 || (!hex && digit > 7))
                    break;
                code = (code << (hex ? 4 : 3)) | quint32(digit);
                any = true;
            }
            if (any)
                *result += QChar(ushort(code & 0xFFFF));
            return i;
        }
        // A line end after the backslash: the value goes on in the next line.
        if (isLineEnd(c) && i < to && isLineEnd(m_data[i]) && m_data[i] != c)
            ++i;
        // Any other escaped character is dropped with its backslash, as QSettings drops it.
        return i;
    }

    const char *m_data;
    int m_size;
    int m_pos;
    QTextCodec *m_codec;
};

const char hexDigits[] = "0123456789ABCDEF";

// QSettings' key escapes: letters, digits, "_", "-" and "." as they are, "/" as "\", any other
// character as "%XX" or "%UXXXX".
void appendKey(const QString &key, QByteArray *out)
{
    for (const QChar character : key) {
        const ushort c = character.unicode();
        if (c == '/') {
            *out += '\\';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.') {
            *out += char(c);
        } else if (c <= 0xFF) {
            *out += '%';
            *out += hexDigits[c >> 4];
            *out += hexDigits[c & 0xF];
        } else {
            *out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                *out += hexDigits[(c >> shift) & 0xF];
        }
    }
}

// QSettings' value escapes without a codec: ASCII only, a character beyond it as "\x" and its
// hex digits; quotes around a text with ";", "," or "=" or with a blank at either end.
void appendValue(const QString &text, QByteArray *out)
{
    const int start = out->size();
    bool quote = false;
    // After a numeric escape a hex digit would read as part of it: it is escaped too.
    bool escapeHexDigit = false;
    for (const QChar character : text) {
        const ushort c = character.unicode();
        if (c == ';' || c == ',' || c == '=')
            quote = true;
        if (escapeHexDigit && c < 0x80 && hexValue(char(c)) >= 0) {
            *out += "\\x" + QByteArray::number(c, 16);
            continue;
        }
        escapeHexDigit = false;
        switch (c) {
        case '\0': *out += "\\0"; escapeHexDigit = true; break;
        case '\a': *out += "\\a"; break;
        case '\b': *out += "\\b"; break;
        case '\f': *out += "\\f"; break;
        case '\n': *out += "\\n"; break;
        case '\r': *out += "\\r"; break;
        case '\t': *out += "\\t"; break;
        case '\v': *out += "\\v"; break;
        case '"':
        case '\\':
            *out += '\\';
            *out += char(c);
            break;
        default:
            if (c <= 0x1F || c >= 0x7F) {
                *out += "\\x" + QByteArray::number(c, 16);
                escapeHexDigit = true;
            } else {
                *out += char(c);
            }
        }
    }
    if (quote || (out->size() > start && (out->at(start) == ' ' || out->endsWith(' ')))) {
        out->insert(start, '"');
        *out += '"';
    }
}

bool textOf(const QVariant &value, QString *text)
{
    switch (value.userType()) {
    case QMetaType::QString:
    case QMetaType::QChar:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::Float:
        *text = value.toString();
        break;
    case QMetaType::QStringList:
        *text = value.toStringList().join(QStringLiteral(", "));
        break;
    default:
        return false;
    }
    if (text->startsWith(QLatin1Char('@')))
        text->prepend(QLatin1Char('@'));
    return true;
}

void appendSetting(const QString &key, const QString &text, QByteArray *out)
{
    appendKey(key, out);
    *out += '=';
    appendValue(text, out);
    *out += '\n';
}

} // namespace

QVariantMap IniText::read(const QByteArray &text, QTextCodec *codec, QStringList *refused)
{
    const bool utf8Mark = text.startsWith("\xEF\xBB\xBF");
    Reader reader(text, utf8Mark ? 3 : 0, utf8Mark || !codec ? QTextCodec::codecForMib(106) : codec);
    QVariantMap values;
    QString section;
    Line line;
    while (reader.nextLine(&line)) {
        if (reader.data()[line.start] == '[') {
            section = reader.sectionPrefix(line);
            continue;
        }
        // A line that is neither a section nor a setting says nothing.
        if (line.equals < 0)
            continue;
        const QString name = normalized(reader.lineKey(line));
        if (name.isEmpty())
            continue;
        const QString key = section + name;
        QString value;
        if (!reader.lineValue(line, &value)) {
            if (refused)
                refused->append(key);
            continue;
        }
        values.insert(key, value);
    }
    return values;
}

QByteArray IniText::write(const QVariantMap &values, QStringList *skipped)
{
    QByteArray general;
    QByteArray sections;
    QString section;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        QString text;
        if (!textOf(it.value(), &text)) {
            if (skipped)
                skipped->append(it.key());
            continue;
        }
        const int slash = it.key().indexOf(QLatin1Char('/'));
        if (slash < 0) {
            appendSetting(it.key(), text, &general);
            continue;
        }
        // The keys below one section follow each other in the map's order.
        const QString first = it.key().left(slash);
        if (sections.isEmpty() || first != section) {
            section = first;
            if (!sections.isEmpty())
                sections += '\n';
            sections += '[';
            // A section named "General" would read as the keys without one.
            if (section.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0)
                sections += '%';
            appendKey(section, &sections);
            sections += "]\n";
        }
        appendSetting(it.key().mid(slash + 1), text, &sections);
    }
    if (general.isEmpty())
        return sections;
    return "[General]\n" + general + (sections.isEmpty() ? QByteArray() : "\n" + sections);
}
