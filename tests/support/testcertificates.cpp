#include "testcertificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {
struct Free
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
    void operator()(X509 *certificate) const { X509_free(certificate); }
    void operator()(BIO *bio) const { BIO_free(bio); }
};
template<typename T>
using Owned = std::unique_ptr<T, Free>;

// Issuer and subject go into the context so that extension values which refer to them can be
// resolved. The built extension is freed either way because the certificate keeps its own copy.
// Returns false when the text does not parse or the append fails.
bool extend(X509 *certificate, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

Owned<X509> certificate(EVP_PKEY *key, const char *commonName, long serial, X509 *issuer, EVP_PKEY *issuerKey)
{
    Owned<X509> made(X509_new());
    // The field counts from zero, so 2 means X.509 v3, the version that can carry extensions.
    X509_set_version(made.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(made.get()), serial);
    // From an hour ago, for a day: a clock a little off does not matter.
    X509_gmtime_adj(X509_getm_notBefore(made.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(made.get()), 24 * 3600);
    X509_set_pubkey(made.get(), key);
    X509_NAME *name = X509_get_subject_name(made.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName), -1, -1, 0);
    // With no issuer the certificate signs itself: its issuer name is its own subject and key
    // signs it.
    X509 *signer = issuer ? issuer : made.get();
    X509_set_issuer_name(made.get(), X509_get_subject_name(signer));
    // The authority may sign certificates; the server certificate may not, and serves TLS only at
    // IP 127.0.0.1.
    const bool authority = !issuer;
    const bool extended = authority
        ? extend(made.get(), signer, NID_basic_constraints, "critical,CA:TRUE")
            && extend(made.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign")
        : extend(made.get(), signer, NID_basic_constraints, "critical,CA:FALSE")
            && extend(made.get(), signer, NID_subject_alt_name, "IP:127.0.0.1")
            && extend(made.get(), signer, NID_ext_key_usage, "serverAuth");
    // On failure made frees the half-built certificate.
    if (!extended || X509_sign(made.get(), issuerKey ? issuerKey : key, EVP_sha256()) == 0)
        return nullptr;
    return made;
}

QByteArray pem(X509 *certificate, EVP_PKEY *key)
{
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    // Writes the certificate when one is given, otherwise the key, unencrypted because no cipher
    // is passed.
    const int written = certificate ? PEM_write_bio_X509(bio.get(), certificate)
                                    : PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    if (written != 1)
        return QByteArray();
    char *data = nullptr;
    // data points into the BIO's memory, so it is copied into the QByteArray before bio is freed.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, int(length));
}
} // namespace

TestCertificates TestCertificates::make()
{
    TestCertificates made;
    const Owned<EVP_PKEY> authorityKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    const Owned<EVP_PKEY> serverKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    // Any failure returns all three members empty.
    if (!authorityKey || !serverKey)
        return made;
    const Owned<X509> authority = certificate(authorityKey.get(), "Havrel test authority", 1, nullptr, nullptr);
    if (!authority)
        return made;
    const Owned<X509> server = certificate(serverKey.get(), "127.0.0.1", 2, authority.get(), authorityKey.get());
    if (!server)
        return made;
    made.authority = pem(authority.get(), nullptr);
    made.server = pem(server.get(), nullptr);
    made.serverKey = pem(nullptr, serverKey.get());
    return made;
}

QString TestCertificates::folderName(const QByteArray &pem)
{
    Owned<BIO> bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    Owned<X509> certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!certificate)
        return QString();
    return QStringLiteral("%1.0").arg(qulonglong(X509_subject_name_hash(certificate.get())), 8, 16, QLatin1Char('0'));
}
