#pragma once

#include <QByteArray>
#include <QList>

// The public keys whose signatures make a release the maker's: built into the updater when it is
// compiled (the CMake option SUITE_UPDATE_KEYS names one PEM file per key; with several, the
// maker can move to a new key while releases signed with the old one still pass). Without any,
// the updater takes releases as the server hands them, as it always did.
class TrustAnchor
{
public:
    static QList<QByteArray> keys();

    // Tests trust keys of their own making; clearing goes back to the built-in ones.
    static void setKeysForTesting(const QList<QByteArray> &keys);
    static void clearKeysForTesting();
};
