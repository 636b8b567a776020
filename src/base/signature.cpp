/*
 * Wraps libcrypto's one-shot EVP calls for Ed25519. Keys are read from PEM text through memory
 * BIOs, and any key that is not Ed25519 is dropped. verify() tries each public key in turn, sign()
 * produces the fixed-size signature, and generate() makes a pair and writes both halves back out
 * as PEM. Every libcrypto object is held in an Owned pointer whose deleter calls the matching free
 * function, so each early return releases whatever was made up to that point.
 */
#include "signature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {
// There is one overload per libcrypto type, and unique_ptr picks the one that matches its pointer
// type.
struct Free
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
    void operator()(EVP_PKEY_CTX *context) const { EVP_PKEY_CTX_free(context); }
    void operator()(BIO *bio) const { BIO_free(bio); }
};
template<typename T>
using Owned = std::unique_ptr<T, Free>;

Owned<EVP_PKEY> readKey(const QByteArray &pem, bool isPrivate)
{
    // The BIO reads pem's bytes in place, so pem must outlive it; it does, since both end with
    // this function.
    Owned<BIO> bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    if (!bio)
        return nullptr;
    Owned<EVP_PKEY> key(isPrivate ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                                  : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    // Only Ed25519: a key of another kind is not the maker's.
    if (key && EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        key.reset();
    // A null result means the text was unreadable, was the wrong half of a pair, or was not
    // Ed25519. Callers treat all three the same way.
    return key;
}

QByteArray pemOf(EVP_PKEY *key, bool isPrivate)
{
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    if (!bio)
        return QByteArray();
    const int written = isPrivate ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
                                  : PEM_write_bio_PUBKEY(bio.get(), key);
    if (written != 1)
        return QByteArray();
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // The pointer points into the BIO's buffer. QByteArray copies those bytes before the BIO is
    // freed on return.
    return QByteArray(data, int(length));
}
} // namespace

bool Signature::verify(const QByteArray &data, const QByteArray &signature, const QList<QByteArray> &publicKeys, int *keyIndex)
{
    // A signature of the wrong length is refused before any key is parsed.
    if (signature.size() != size)
        return false;
    // Keys are tried in list order, and keyIndex names the first that verifies. A key that cannot
    // be read is skipped without failing the whole call.
    for (int i = 0; i < publicKeys.size(); ++i) {
        const Owned<EVP_PKEY> key = readKey(publicKeys.at(i), false);
        Owned<EVP_MD_CTX> context(EVP_MD_CTX_new());
        // Ed25519 signs the message itself: no digest is named.
        if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
            continue;
        // The one-shot call takes the whole message at once, since Ed25519 allows no update steps.
        // A result of 0 (bad signature) and a negative result (error) both move on to the next
        // key.
        if (EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()), size_t(size),
                             reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()))
            == 1) {
            if (keyIndex)
                *keyIndex = i;
            return true;
        }
    }
    return false;
}

QByteArray Signature::sign(const QByteArray &data, const QByteArray &privateKey, QString *error)
{
    const Owned<EVP_PKEY> key = readKey(privateKey, true);
    Owned<EVP_MD_CTX> context(EVP_MD_CTX_new());
    if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        if (error)
            *error = QStringLiteral("not an Ed25519 private key");
        return QByteArray();
    }
    QByteArray signature(size, '\0');
    // length is both the buffer's size on the way in and the signature's length on the way out.
    // Anything other than 64 bytes is refused.
    size_t length = size_t(size);
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                       reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()))
            != 1
        || length != size_t(size)) {
        if (error)
            *error = QStringLiteral("signing failed");
        return QByteArray();
    }
    return signature;
}

bool Signature::generate(QByteArray *privateKey, QByteArray *publicKey)
{
    Owned<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY *made = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &made) != 1)
        return false;
    // made becomes owned only after keygen succeeded, so it is freed on every path from here.
    const Owned<EVP_PKEY> key(made);
    *privateKey = pemOf(key.get(), true);
    *publicKey = pemOf(key.get(), false);
    // Both outputs are assigned even when one PEM text could not be written; an empty one means
    // failure.
    return !privateKey->isEmpty() && !publicKey->isEmpty();
}
