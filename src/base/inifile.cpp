#include "inifile.h"

#include "initext.h"
#include "logging.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryFile>

QVariantMap IniFile::read(const QString &path, const QByteArray &codec, bool *exists)
{
    if (exists)
        *exists = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.read(maxSize + 1);
    if (exists)
        *exists = true;
    if (text.size() > maxSize) {
        qCWarning(lcBranding).noquote() << path << "ignored: larger than" << maxSize << "bytes";
        return {};
    }
    QStringList dropped;
    const QByteArray safe = IniText::withoutSerializedValues(text, &dropped);
    for (const QString &key : qAsConst(dropped))
        qCWarning(lcBranding).noquote() << path << "value ignored (serialized data, not text):" << key;
    // QSettings reads only files; this copy is the program's own, so what is read is what was
    // checked, whatever happens to the original meanwhile.
    QTemporaryFile copy;
    if (!copy.open() || copy.write(safe) != safe.size() || !copy.flush())
        return {};
    QSettings settings(copy.fileName(), QSettings::IniFormat);
    if (!codec.isEmpty())
        settings.setIniCodec(codec.constData());
    QVariantMap values;
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}
