#pragma once

#include <QByteArray>
#include <QString>

// Certificates for the tests' HTTPS servers, made at run time (no private key enters the tree):
// an authority of its own and a certificate for 127.0.0.1 that it signs, all PEM.
class TestCertificates
{
public:
    QByteArray authority;  // the authority's certificate, what a client is told to trust
    QByteArray server;     // the server's certificate
    QByteArray serverKey;  // its private key (EC P-256)

    // Empty members when libcrypto could not make them.
    static TestCertificates make();

    // The name OpenSSL looks a certificate up by in a certificate folder ("1a2b3c4d.0": the
    // hash of its subject); empty when pem holds none.
    static QString folderName(const QByteArray &pem);
};
