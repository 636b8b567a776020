/*
 * Plugs IniText into QSettings as a custom format: format() registers readSettings and
 * writeSettings, and QSettings calls them when it loads or saves a file of that format. Reading is
 * bounded by IniFile::maxSize, and both directions warn under lcRegistry about values they refused
 * or left out.
 */
#include "inisettings.h"

#include "inifile.h"
#include "initext.h"
#include "logging.h"

#include <QFileDevice>

namespace {
// A device that is not a file, such as a buffer, is logged as "settings".
QString nameOf(QIODevice &device)
{
    auto *file = qobject_cast<QFileDevice *>(&device);
    return file ? file->fileName() : QStringLiteral("settings");
}
} // namespace

QSettings::Format IniSettings::format()
{
    // A function-local static, so the format is registered once, on first use, even when several
    // threads call this at the same time.
    static const QSettings::Format registered =
        QSettings::registerFormat(QStringLiteral("ini"), readSettings, writeSettings, Qt::CaseSensitive);
    return registered;
}

bool IniSettings::readSettings(QIODevice &device, QSettings::SettingsMap &map)
{
    const QByteArray text = device.read(IniFile::maxSize + 1);
    if (text.size() > IniFile::maxSize) {
        qCWarning(lcRegistry).noquote() << nameOf(device) << "not read: larger than" << IniFile::maxSize << "bytes";
        // Returning false makes QSettings report a format error through status(), which
        // RegistryEdit::commit turns into "format error".
        return false;
    }
    QStringList refused;
    map = IniText::read(text, nullptr, &refused);
    if (!refused.isEmpty())
        qCWarning(lcRegistry).noquote() << nameOf(device) << "values ignored (serialized data, not text):" << IniFile::namesForLog(refused);
    return true;
}

bool IniSettings::writeSettings(QIODevice &device, const QSettings::SettingsMap &map)
{
    QStringList skipped;
    const QByteArray text = IniText::write(map, &skipped);
    if (!skipped.isEmpty())
        qCWarning(lcRegistry).noquote() << nameOf(device) << "values left out (neither text nor a number):" << IniFile::namesForLog(skipped);
    // A write that takes fewer bytes than the text holds counts as a failure.
    return device.write(text) == text.size();
}
