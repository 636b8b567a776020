#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Ed25519 signatures over release metadata, through OpenSSL's libcrypto. Keys are PEM texts as
// "openssl genpkey -algorithm ed25519" writes them and "openssl pkey -pubout" derives.
class Signature
{
public:
    static constexpr int size = 64;

    // True when signature is an Ed25519 signature of data by one of the public keys; keyIndex
    // receives which. A key that is not an Ed25519 public key never verifies anything.
    static bool verify(const QByteArray &data, const QByteArray &signature, const QList<QByteArray> &publicKeys,
                       int *keyIndex = nullptr);
    // The signature of data by a private key; empty, with the reason, when the key is no
    // Ed25519 private key.
    static QByteArray sign(const QByteArray &data, const QByteArray &privateKey, QString *error = nullptr);
    // A new key pair, for tests and demonstrations; false when libcrypto cannot make one.
    static bool generate(QByteArray *privateKey, QByteArray *publicKey);
};
