#pragma once

#include <QSettings>

class QIODevice;

// A QSettings format over our own INI parser (IniText), for settings files that others can write
// (the registry files off Windows): QSettings' API for reading and writing, without its INI
// reader, which decodes serialized values. The files are in QSettings' INI form, so those it
// wrote read the same; letter case of keys counts, as in QSettings' INI files off Windows.
// A file larger than IniFile::maxSize is not read: the settings report a format error.
class IniSettings
{
public:
    // The format, registered on first use.
    static QSettings::Format format();

private:
    static bool readSettings(QIODevice &device, QSettings::SettingsMap &map);
    static bool writeSettings(QIODevice &device, const QSettings::SettingsMap &map);
};
