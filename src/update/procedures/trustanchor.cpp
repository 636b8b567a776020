/*
 * Gives the trust keys: those a test set, while it has set any, otherwise the built-in list.
 */
#include "trustanchor.h"

#include "trustanchor_keys.h"

#include <optional>

namespace {
std::optional<QList<QByteArray>> &testKeys()
{
    static std::optional<QList<QByteArray>> keys;
    return keys;
}
} // namespace

QList<QByteArray> TrustAnchor::keys()
{
    // A test list that is set but empty still wins, so no keys are given.
    if (testKeys())
        return *testKeys();
    QList<QByteArray> keys;
    // The built-in list ends at a null pointer.
    for (const char *const *key = builtInKeys; *key; ++key)
        keys.append(QByteArray(*key));
    return keys;
}

void TrustAnchor::setKeysForTesting(const QList<QByteArray> &keys)
{
    testKeys() = keys;
}

void TrustAnchor::clearKeysForTesting()
{
    testKeys().reset();
}
