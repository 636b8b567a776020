#pragma once

#include <QByteArray>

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
};
