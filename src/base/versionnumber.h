#pragma once

#include <QString>

// The one rule for a version of the client, shared by the publisher and the updater: numbers
// separated by single dots, at most 64 characters, as the installer's own "5.1.3.0". A version
// names a folder of the installation and of the release store and is sent as a query value, so
// nothing else is taken: a release the publisher writes is one every updater accepts.
class VersionNumber
{
public:
    static constexpr int maxLength = 64;

    static bool isPlain(const QString &version);

    // The name of an installation folder as the installer and the updater form it: a plain
    // version, ".", and the digits of a time stamp ("5.1.3.0.33333"). What is not of this form in
    // the product folder is not the programs' to remove (the data folder, the partial downloads,
    // whatever a user put there).
    static bool isFolderName(const QString &name);

    // -1, 0 or 1 as version a is older than, the same as or newer than b, number by number
    // (a missing number counts as 0: "5.2" is "5.2.0.0"). Both must be plain.
    static int compare(const QString &a, const QString &b);
};
