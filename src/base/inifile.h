#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

// The settings files beside the programs ("TS.ini", "service.ini"). Whoever could put a file
// there decides what it holds, so it is read once and whole, bounded in size, by our own parser
// (IniText), which takes every value as text and leaves out the ones QSettings would decode as
// serialized data.
class IniFile
{
public:
    static constexpr qint64 maxSize = 1024 * 1024;

    // Every value of the file by its "group/key", each a QString; empty when the file is missing,
    // unreadable or larger than maxSize. codec: the text codec of the values ("GB2312" for
    // "TS.ini"), empty for UTF-8. exists, when given, tells whether the file could be read at all.
    static QVariantMap read(const QString &path, const QByteArray &codec = QByteArray(), bool *exists = nullptr);
    // The same for a file's bytes already read (one a single-file installer carries); source
    // names it in the log.
    static QVariantMap parse(const QByteArray &text, const QByteArray &codec, const QString &source);

    // The names of keys whose values were left out, for a log line: the first few and how many.
    static QString namesForLog(const QStringList &keys);
};
