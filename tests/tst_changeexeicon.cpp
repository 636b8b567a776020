// Replacing the icon images of a Windows executable with the 32-bit images of an icon file.
#include "basewidget.h"
#include "resourcereader.h"
#include "sandbox.h"

#include <QFile>
#include <QtEndian>
#include <QtTest>

namespace {

// One image of a test icon file as its directory entry describes it; the image's bytes come from
// imageBytes by position in the list.
struct IconImage
{
    // Written to the entry's bit-count field; the cases below expect only the 32-bit images to be
    // chosen.
    int bitsPerPixel;
    // Written to both the width and the height byte modulo 256, so every image is square and 256
    // would be stored as 0; the cases write 0 directly.
    int width;
};

// The bytes of image i of a test icon file: different lengths and contents for every image.
QByteArray imageBytes(int i)
{
    // A prefix plus a run of one letter: image 2 is "image-2" followed by 66 'c' bytes (40 + 13 *
    // 2), so each index gives a length and content a comparison can tell apart.
    return QByteArray("image-") + QByteArray::number(i) + QByteArray(40 + 13 * i, char('a' + i));
}

// An icon file whose images are recognisable byte strings rather than pictures: the writer
// copies image bytes as they stand.
QByteArray iconFile(const QList<IconImage> &images)
{
    // The icon directory header: a reserved word of 0, type 1 for an icon, then the image count,
    // all little-endian.
    QByteArray header(6, '\0');
    qToLittleEndian<quint16>(1, header.data() + 2);
    qToLittleEndian<quint16>(quint16(images.size()), header.data() + 4);
    QByteArray directory;
    QByteArray data;
    // Image data starts after the 6-byte header and one 16-byte entry per image, so with 3 images
    // it begins at byte 54.
    const int dataStart = 6 + 16 * images.size();
    for (int i = 0; i < images.size(); ++i) {
        const QByteArray image = imageBytes(i);
        QByteArray entry(16, '\0');
        entry[0] = char(images.at(i).width % 256);
        entry[1] = char(images.at(i).width % 256);
        // Planes 1 at entry offset 4, bit count at 6, byte length at 8 and file offset at 12, as
        // the icon directory entry lays them out.
        qToLittleEndian<quint16>(1, entry.data() + 4);
        qToLittleEndian<quint16>(quint16(images.at(i).bitsPerPixel), entry.data() + 6);
        qToLittleEndian<quint32>(quint32(image.size()), entry.data() + 8);
        // Each image's offset is the data start plus the bytes of the images before it, so the
        // images lie back to back in index order.
        qToLittleEndian<quint32>(quint32(dataStart + data.size()), entry.data() + 12);
        directory += entry;
        data += image;
    }
    return header + directory + data;
}

// The file offset of an executable's certificate table entry (the security data directory).
qint64 securityDirectory(const QByteArray &exe)
{
    // e_lfanew at 0x3C gives the PE signature; its 4 bytes plus the 20-byte COFF header put the
    // optional header 24 bytes further on.
    const qint64 pe = qFromLittleEndian<quint32>(exe.constData() + 0x3C);
    const qint64 optional = pe + 24;
    // Magic 0x20B marks PE32+, whose data directories start at 112 instead of 96; the security
    // directory is entry 4 and each entry is 8 bytes.
    const bool plus = qFromLittleEndian<quint16>(exe.constData() + optional) == 0x20B;
    return optional + (plus ? 112 : 96) + 4 * 8;
}

// Gives the executable a certificate table as a signing tool leaves it: a WIN_CERTIFICATE after
// the last section, named by the security directory.
QByteArray withCertificate(QByteArray exe)
{
    // Pads the file with zeros to a multiple of 8 so the certificate starts on an 8-byte boundary:
    // 1001 bytes become 1008.
    exe = exe.leftJustified(int((exe.size() + 7) / 8 * 8), '\0');
    QByteArray certificate(8, '\0');
    certificate += QByteArray(200, 's');
    // The length field counts the 8-byte header as well: 8 + 200 = 208.
    qToLittleEndian<quint32>(quint32(certificate.size()), certificate.data());
    qToLittleEndian<quint16>(0x0200, certificate.data() + 4); // revision 2
    qToLittleEndian<quint16>(0x0002, certificate.data() + 6); // PKCS#7 signed data
    const qint64 directory = securityDirectory(exe);
    // The security directory holds a file offset, not a virtual address: here the padded end,
    // where the certificate is appended.
    qToLittleEndian<quint32>(quint32(exe.size()), exe.data() + directory);
    qToLittleEndian<quint32>(quint32(certificate.size()), exe.data() + directory + 4);
    return exe + certificate;
}

} // namespace

// Registers IconImage with Qt's meta-type system so QList<IconImage> can serve as a QTest data
// column.
Q_DECLARE_METATYPE(IconImage)

class TestChangeExeIcon : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void selection_data();
    void selection();
    void failureLeavesTheExecutable_data();
    void failureLeavesTheExecutable();
    void brandedAndSignedAtReleaseStaysAsItIs();
};

void TestChangeExeIcon::initTestCase()
{
    // Every test is skipped, with the reason ResourceReader gives, where ResourceReader cannot
    // read resources.
    QString why;
    if (!ResourceReader::available(&why))
        QSKIP(qPrintable(why));
}

void TestChangeExeIcon::selection_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QList<IconImage>>("images");
    QTest::addColumn<QList<int>>("expected"); // image index written to ids 1 to 7

    // With seven or more 32-bit images, ids 1 to 7 take images 0 to 6 and any later ones go
    // unused; with three, ids 6 and 7 take images 1 and 2 and ids 1 to 5 repeat image 0; in the
    // mixed set the 8- and 24-bit images are passed over, so the 32-bit images at indexes 1, 4 and
    // 5 are placed the same way.
    const QList<IconImage> seven = {{32, 16}, {32, 24}, {32, 32}, {32, 48}, {32, 64}, {32, 128}, {32, 0}};
    const QList<IconImage> nine = seven + QList<IconImage>{{32, 16}, {32, 32}};
    const QList<IconImage> three = {{32, 16}, {32, 32}, {32, 48}};
    const QList<IconImage> mixed = {{8, 16}, {32, 16}, {24, 32}, {8, 32}, {32, 32}, {32, 48}};
    // Each case runs against both PE fixtures.
    for (const char *fixture : {"client-reloc.exe", "client-last.exe"}) {
        QTest::addRow("%s: seven 32-bit images", fixture) << fixture << seven << QList<int>{0, 1, 2, 3, 4, 5, 6};
        QTest::addRow("%s: nine, the last two unused", fixture) << fixture << nine << QList<int>{0, 1, 2, 3, 4, 5, 6};
        QTest::addRow("%s: three", fixture) << fixture << three << QList<int>{0, 0, 0, 0, 0, 1, 2};
        QTest::addRow("%s: mixed depths", fixture) << fixture << mixed << QList<int>{1, 1, 1, 1, 1, 4, 5};
    }
}

void TestChangeExeIcon::selection()
{
    QFETCH(QString, fixture);
    QFETCH(QList<IconImage>, images);
    QFETCH(QList<int>, expected);

    Sandbox sandbox;
    sandbox.writeBranding({{"name", "n"}});
    const QString exe = sandbox.path(QStringLiteral("client.exe"));
    QVERIFY(QFile::copy(QStringLiteral(PE_FIXTURES "/") + fixture, exe));
    // Makes the copy writable by its owner, since the change writes into it.
    QFile::setPermissions(exe, QFile::permissions(exe) | QFile::WriteOwner);
    sandbox.writeFile(QStringLiteral("TS.ico"), iconFile(images));
    // Resource types 14 (group icon), 16 (version), 6 (string table) and 10 (raw data) in language
    // 1033, read before the change so each can be checked as unchanged after it.
    const QByteArray groupBefore = ResourceReader::read(exe, 14, QStringLiteral("1"), 1033);
    const QByteArray versionBefore = ResourceReader::read(exe, 16, QStringLiteral("1"), 1033);
    const QByteArray stringsBefore = ResourceReader::read(exe, 6, QStringLiteral("1"), 1033);
    const QByteArray configBefore = ResourceReader::read(exe, 10, QStringLiteral("CONFIG"), 1033);
    // All four must exist in the fixture; otherwise an empty read before and after would compare
    // equal and prove nothing.
    QVERIFY(!groupBefore.isEmpty() && !versionBefore.isEmpty() && !stringsBefore.isEmpty() && !configBefore.isEmpty());

    BaseWidget widget;
    QVERIFY(widget.ChangeExeIcon(sandbox.path(QStringLiteral("TS.ico")), exe));

    // Type 3 holds the icon images; id n must hold the bytes of image expected[n - 1], so in the
    // "three" case id 6 holds imageBytes(1).
    for (int id = 1; id <= 7; ++id)
        QCOMPARE(ResourceReader::read(exe, 3, QString::number(id), 1033), imageBytes(expected.at(id - 1)));
    // Only the image data changes: the group directory, version, strings and raw data come back
    // byte for byte.
    QCOMPARE(ResourceReader::read(exe, 14, QStringLiteral("1"), 1033), groupBefore);
    QCOMPARE(ResourceReader::read(exe, 16, QStringLiteral("1"), 1033), versionBefore);
    QCOMPARE(ResourceReader::read(exe, 6, QStringLiteral("1"), 1033), stringsBefore);
    QCOMPARE(ResourceReader::read(exe, 10, QStringLiteral("CONFIG"), 1033), configBefore);
    QVERIFY(ResourceReader::isValidExecutable(exe));

    // A second change over the first, as an update of a branded client does.
    QVERIFY(widget.ChangeExeIcon(sandbox.path(QStringLiteral("TS.ico")), exe));
    QCOMPARE(ResourceReader::read(exe, 3, QStringLiteral("7"), 1033), imageBytes(expected.at(6)));
    QVERIFY(ResourceReader::isValidExecutable(exe));
}

// A partner's client branded with its icon and then signed at release time: the installer's and
// the updater's branding find the icons in place and leave every byte, the signature included.
void TestChangeExeIcon::brandedAndSignedAtReleaseStaysAsItIs()
{
    Sandbox sandbox;
    sandbox.writeBranding({{"name", "n"}});
    const QString exe = sandbox.path(QStringLiteral("client.exe"));
    QVERIFY(QFile::copy(QStringLiteral(PE_FIXTURES "/client-reloc.exe"), exe));
    QFile::setPermissions(exe, QFile::permissions(exe) | QFile::WriteOwner);
    sandbox.writeFile(QStringLiteral("TS.ico"), iconFile({{32, 16}, {32, 32}, {32, 48}}));
    BaseWidget widget;
    QVERIFY(widget.ChangeExeIcon(sandbox.path(QStringLiteral("TS.ico")), exe));
    // Appends a certificate after branding, as release signing would, so the later changes run
    // against a signed file.
    const QByteArray signedClient = withCertificate(fileBytes(exe));
    sandbox.writeFile(QStringLiteral("client.exe"), signedClient);
    QVERIFY(ResourceReader::isValidExecutable(exe));

    // The same icon again finds its images already in place, so the file, certificate included,
    // must come back byte for byte.
    QVERIFY(widget.ChangeExeIcon(sandbox.path(QStringLiteral("TS.ico")), exe));
    QCOMPARE(fileBytes(exe), signedClient);

    // Another icon is written (the signature no longer holds for the changed file).
    sandbox.writeFile(QStringLiteral("other.ico"), iconFile({{32, 16}, {32, 32}}));
    // A different icon does change the file; with its two 32-bit images id 7 takes image 1, the
    // last, as id 7 takes the last image in the "three" case.
    QVERIFY(widget.ChangeExeIcon(sandbox.path(QStringLiteral("other.ico")), exe));
    QVERIFY(fileBytes(exe) != signedClient);
    QCOMPARE(ResourceReader::read(exe, 3, QStringLiteral("7"), 1033), imageBytes(1));
    QVERIFY(ResourceReader::isValidExecutable(exe));
}

void TestChangeExeIcon::failureLeavesTheExecutable_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("no 32-bit image") << "no32";
    QTest::newRow("icon file missing") << "noIcon";
    QTest::newRow("executable missing") << "noExe";
    QTest::newRow("not an executable") << "text";
    QTest::newRow("an image beyond the end of the icon file") << "beyond";
    QTest::newRow("an image length near 4 GiB") << "huge";
    QTest::newRow("icon directory cut off") << "cut";
}

void TestChangeExeIcon::failureLeavesTheExecutable()
{
    QFETCH(QString, fault);

    Sandbox sandbox;
    sandbox.writeBranding({{"name", "n"}});
    const QString exe = sandbox.path(QStringLiteral("client.exe"));
    // "text" writes a non-PE file at the executable's path, "noExe" leaves no file there, and
    // every other fault starts from the client-reloc.exe fixture.
    if (fault == QLatin1String("text"))
        sandbox.writeFile(QStringLiteral("client.exe"), "not a program");
    else if (fault != QLatin1String("noExe"))
        QVERIFY(QFile::copy(QStringLiteral(PE_FIXTURES "/client-reloc.exe"), exe));
    QFile::setPermissions(exe, QFile::permissions(exe) | QFile::WriteOwner);
    if (fault != QLatin1String("noIcon")) {
        // no32 gives images of 8, 24 and 4 bits, so none qualifies; every other fault starts from
        // two valid 32-bit images and damages one field or cuts the file.
        QByteArray icon = iconFile(fault == QLatin1String("no32") ? QList<IconImage>{{8, 16}, {24, 32}, {4, 48}}
                                                                  : QList<IconImage>{{32, 16}, {32, 32}});
        // For "beyond", the second image is 60 bytes long, so an offset 10 bytes before the end
        // makes it reach 50 bytes past the file; "huge" sets the first entry's length field, and
        // "cut" keeps 27 bytes.
        if (fault == QLatin1String("beyond"))
            qToLittleEndian<quint32>(quint32(icon.size() - 10), icon.data() + 6 + 16 + 12); // the second image's offset
        else if (fault == QLatin1String("huge"))
            qToLittleEndian<quint32>(0xFFFFFFF0u, icon.data() + 6 + 8); // the first image's length
        else if (fault == QLatin1String("cut"))
            icon = icon.left(6 + 16 + 5); // the second entry, with its depth, lies past the end
        sandbox.writeFile(QStringLiteral("TS.ico"), icon);
    }
    QFile before(exe);
    // When the executable cannot be opened ("noExe") the recorded bytes are empty, and so is the
    // read afterwards, so the comparison still holds.
    const QByteArray bytes = before.open(QIODevice::ReadOnly) ? before.readAll() : QByteArray();
    before.close();

    BaseWidget widget;
    // Every fault must make the change report failure.
    QVERIFY(!widget.ChangeExeIcon(sandbox.path(QStringLiteral("TS.ico")), exe));

    QFile after(exe);
    QCOMPARE(after.open(QIODevice::ReadOnly) ? after.readAll() : QByteArray(), bytes);
    // A failed change must not create an executable that was not there.
    QCOMPARE(QFileInfo::exists(exe), fault != QLatin1String("noExe"));
}

QTEST_MAIN(TestChangeExeIcon)
#include "tst_changeexeicon.moc"
