#pragma once

#include <QPair>
#include <QString>
#include <QVector>

// Makes a bundle: one executable that is the installer with the package and the files that lay
// beside it inside (see BundleRecord and BundleLayout). Used by the publisher and the tests.
class BundleWriter
{
public:
    struct Input
    {
        QString installer; // the installer as built: its blank record is filled in
        QString package;   // "files.zip"
        QString version;   // the version the package holds, a plain one
        bool english = false; // the brand's language ("lang=en_us" in its "TS.ini")
        QVector<QPair<QString, QString>> sideFiles; // name as it lay beside the installer, its path
    };

    // Writes the bundle to out (beside it first, then renamed into place); false with a reason
    // when the installer carries no blank record (or more than one place looks like one), a file
    // cannot be read, a name is no bare file name or the bundle cannot be written. An installer
    // that was signed loses its signature: the bundle as a whole is what is signed.
    static bool write(const Input &input, const QString &out, QString *error);
};
