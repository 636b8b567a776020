#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class Bundle;

// The folder in which the program looks for "TS.ini" and "service.ini": the application's folder,
// unless a test has put a sandbox in its place.
class ProgramFolder
{
public:
    static QString path();
    static void setForTesting(const QString &dir);

    // From now on, for the rest of the run, a file beside the program is read only when it is
    // the administrators': a regular file with one name, owned by administrators, SYSTEM or this
    // account, that no other user may write. The uninstaller and the updater run from an
    // installation, where nobody else has anything to put (an earlier version opened the folder
    // to everyone); the installer reads the download folder, which is the user's by nature.
    // Set once by those programs' entries, before anything beside them is read.
    static void admitAdministratorsFilesOnly();
    // Whether the file at path may be read under that rule; false with a line in the log when a
    // file there is refused. A missing file is not refused (it reads as missing).
    static bool mayRead(const QString &path);

    // The files the installer carries inside itself, when it was started as a bundle (intact
    // or not): from then on they stand for the files beside it, and nothing beside the program
    // is read. Set once by the installer's entry, before anything beside it would be read.
    static void setBundle(const std::shared_ptr<const Bundle> &bundle);
    // Null when the program carries nothing.
    static std::shared_ptr<const Bundle> bundle();
    // A file "beside the program" (name a bare name, such as "TS.ini"): the bundle's when there
    // is one (nothing when it is damaged), otherwise the file in folder, when mayRead() allows.
    // Empty, found false, when there is none or it holds more than maxSize bytes.
    static QByteArray read(const QString &folder, const QString &name, qint64 maxSize, bool *found = nullptr);
};
