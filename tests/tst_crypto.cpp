// The hashes and signatures of the update protocol, through libcrypto: known values, files that
// span many reads, and signatures that must fail.
#include "filedigest.h"
#include "sandbox.h"
#include "signature.h"

#include <QCryptographicHash>
#include <QtTest>

class TestCrypto : public QObject
{
    Q_OBJECT
private slots:
    void digests_data();
    void digests();
    void unreadableFile();
    void signatures_data();
    void signatures();
};

void TestCrypto::digests_data()
{
    // Each content is written to a file and hashed both through FileDigest and through Qt.
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("abc") << QByteArray("abc");
    // Across several reads of the file, ending in the middle of one.
    QByteArray large(3 * 1024 * 1024 + 17, '\0');
    // Fills the buffer with a varying byte pattern, so a block read twice, skipped or misplaced
    // changes the digests.
    for (int i = 0; i < large.size(); ++i)
        large[i] = char(i * 31 % 251);
    // 3 * 1024 * 1024 + 17 = 3,145,745 bytes, so the last read is a partial one.
    QTest::newRow("3 MiB and 17 bytes") << large;
}

void TestCrypto::digests()
{
    QFETCH(QByteArray, content);
    Sandbox sandbox;
    sandbox.writeFile(QStringLiteral("file.bin"), content);
    // Qt's own implementation is the independent witness.
    const QString sha1 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex());
    const QString sha256 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());

    // With the default argument both digests are filled; passing false leaves sha256 empty while
    // sha1 is still computed.
    const FileDigest::Result both = FileDigest::of(sandbox.path(QStringLiteral("file.bin")));
    QVERIFY(both.ok);
    QCOMPARE(both.sha1, sha1);
    QCOMPARE(both.sha256, sha256);
    const FileDigest::Result one = FileDigest::of(sandbox.path(QStringLiteral("file.bin")), false);
    QCOMPARE(one.sha1, sha1);
    QVERIFY(one.sha256.isEmpty());
    // The in-memory helpers must agree with the file digests.
    QCOMPARE(FileDigest::sha1(content), sha1);
    QCOMPARE(FileDigest::sha256(content), sha256);
    if (content == "abc") {
        // Fixed known digests for "abc", so an error shared by both implementations would still
        // show.
        QCOMPARE(sha1, QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d"));
        QCOMPARE(sha256, QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    }
}

void TestCrypto::unreadableFile()
{
    Sandbox sandbox;
    // A missing path and a directory both report ok as false.
    QVERIFY(!FileDigest::of(sandbox.path(QStringLiteral("missing"))).ok);
    QVERIFY(QDir().mkpath(sandbox.path(QStringLiteral("folder"))));
    QVERIFY(!FileDigest::of(sandbox.path(QStringLiteral("folder"))).ok);
}

void TestCrypto::signatures_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("keyIndex"); // the key that verifies, -1 for none
    // keyIndex is the position in trusted of the key expected to verify: the first key signs by
    // default, the second for "rotated".
    QTest::newRow("as signed") << "" << 0;
    QTest::newRow("signed with the second, rotated key") << "rotated" << 1;
    QTest::newRow("one byte of the data changed") << "data" << -1;
    QTest::newRow("one bit of the signature changed") << "signature" << -1;
    QTest::newRow("signature cut short") << "short" << -1;
    QTest::newRow("signature too long") << "long" << -1;
    QTest::newRow("no signature") << "none" << -1;
    QTest::newRow("signed with a key not trusted") << "stranger" << -1;
    QTest::newRow("a trusted key that is no key") << "garbage" << -1;
}

void TestCrypto::signatures()
{
    QFETCH(QString, change);
    QFETCH(int, keyIndex);

    // Three fresh key pairs for each row: first and second are trusted, stranger is not.
    QByteArray first, firstPublic, second, secondPublic, stranger, strangerPublic;
    QVERIFY(Signature::generate(&first, &firstPublic));
    QVERIFY(Signature::generate(&second, &secondPublic));
    QVERIFY(Signature::generate(&stranger, &strangerPublic));
    QVERIFY(firstPublic.startsWith("-----BEGIN PUBLIC KEY-----"));
    QList<QByteArray> trusted = {firstPublic, secondPublic};

    QByteArray data("<version version=\"5.2.0.0\"><files/></version>");
    // A signature made with stranger must fail, since its public key is not in trusted.
    const QByteArray key = change == QLatin1String("rotated") ? second : change == QLatin1String("stranger") ? stranger : first;
    QString error;
    QByteArray signature = Signature::sign(data, key, &error);
    // Checked before any tampering: a valid signature has exactly Signature::size bytes, and the
    // short and long cases are one byte off that.
    QCOMPARE(signature.size(), Signature::size);
    if (change == QLatin1String("data"))
        data[10] = 'X';
    else if (change == QLatin1String("signature"))
        signature[5] = char(signature.at(5) ^ 1);
    else if (change == QLatin1String("short"))
        signature.chop(1);
    else if (change == QLatin1String("long"))
        signature.append('\0');
    else if (change == QLatin1String("none"))
        signature.clear();
    else if (change == QLatin1String("garbage"))
        trusted = {QByteArray("-----BEGIN PUBLIC KEY-----\nnot a key\n-----END PUBLIC KEY-----\n")};

    // found starts at -1 and must equal keyIndex afterwards, so any failed verification must end
    // with it at -1.
    int found = -1;
    // In the "garbage" case trusted holds one PEM block whose body is no key, which must fail
    // rather than match.
    QCOMPARE(Signature::verify(data, signature, trusted, &found), keyIndex >= 0);
    QCOMPARE(found, keyIndex);
    // A public key signs nothing.
    QVERIFY(Signature::sign(data, firstPublic, &error).isEmpty());
}

QTEST_MAIN(TestCrypto)
#include "tst_crypto.moc"
