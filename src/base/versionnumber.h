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
};
