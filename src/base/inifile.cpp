/*
 * Reads a settings file's bytes, or takes bytes already read, and hands them to IniText, warning
 * under lcBranding when a file is too large or when values were refused. read opens the file and
 * caps the read, then passes everything to parse, which checks the size, picks the codec and logs.
 */
#include "inifile.h"

#include "initext.h"
#include "logging.h"

#include <QFile>
#include <QTextCodec>

QVariantMap IniFile::read(const QString &path, const QByteArray &codec, bool *exists)
{
    if (exists)
        *exists = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Reading one byte past maxSize lets parse tell a file of exactly maxSize bytes from a larger
    // one without loading the whole file.
    const QByteArray text = file.read(maxSize + 1);
    if (exists)
        *exists = true;
    return parse(text, codec, path);
}

QVariantMap IniFile::parse(const QByteArray &text, const QByteArray &codec, const QString &source)
{
    if (text.size() > maxSize) {
        qCWarning(lcBranding).noquote() << source << "ignored: larger than" << maxSize << "bytes";
        return {};
    }
    // An empty or unknown codec name gives null, which IniText reads as UTF-8.
    QTextCodec *textCodec = codec.isEmpty() ? nullptr : QTextCodec::codecForName(codec);
    QStringList refused;
    const QVariantMap values = IniText::read(text, textCodec, &refused);
    if (!refused.isEmpty())
        qCWarning(lcBranding).noquote() << source << "values ignored (serialized data, not text):" << namesForLog(refused);
    return values;
}

QString IniFile::namesForLog(const QStringList &keys)
{
    // A crafted file can hold a few hundred thousand of them.
    constexpr int shown = 8;
    // With 10 keys the log shows the first 8, then " and 2 more".
    QString names = keys.mid(0, shown).join(QStringLiteral(", "));
    if (keys.size() > shown)
        names += QStringLiteral(" and %1 more").arg(keys.size() - shown);
    return names;
}
