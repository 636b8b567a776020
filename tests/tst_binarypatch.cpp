// Patches between two versions of a file: made, applied, and refused when damaged or hostile.
#include "binarypatch.h"
#include "faults.h"
#include "peakmemory.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

namespace {

QByteArray noise(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    for (int i = size / 4 * 4; i < size; ++i)
        bytes[i] = char(generator.generate());
    return bytes;
}

// What a rebuild does to a program: small insertions and edits that shift what follows.
QByteArray rebuilt(const QByteArray &before)
{
    QByteArray after = before;
    for (int i = 1; i <= 6; ++i) {
        const int at = after.size() / 7 * i;
        after.insert(at, noise(300, quint32(i)));
        after.replace(at + 1000, 64, noise(64, quint32(100 + i)));
    }
    return after;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A frame by hand: the content size declared, then one raw block of 5 bytes.
QByteArray handMadeFrame(quint8 windowDescriptor, quint32 contentSize)
{
    QByteArray frame("\x28\xB5\x2F\xFD", 4);
    frame += char(0x80); // 4-byte content size, with a window descriptor
    frame += char(windowDescriptor);
    for (int i = 0; i < 4; ++i)
        frame += char((contentSize >> (8 * i)) & 0xFF);
    const quint32 block = (5u << 3) | 1u; // raw, last
    frame += char(block & 0xFF);
    frame += char((block >> 8) & 0xFF);
    frame += char((block >> 16) & 0xFF);
    frame += "hello";
    return frame;
}

} // namespace

class TestBinaryPatch : public QObject
{
    Q_OBJECT
private slots:
    void roundTrips_data();
    void roundTrips();
    void refused_data();
    void refused();
    void largePatchInBoundedMemory();
    void noWindowInMemory();
    void defaultIsTheSmallest_data();
    void defaultIsTheSmallest();
};

void TestBinaryPatch::roundTrips_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("largestPatch");
    const QByteArray program = noise(2 * 1024 * 1024, 7);
    QTest::newRow("a rebuild: insertions and edits") << program << rebuilt(program) << 8 * 1024;
    QTest::newRow("unchanged") << program << program << 1024;
    QTest::newRow("from nothing") << QByteArray() << QByteArray("a file of its own") << 100;
    QTest::newRow("to nothing") << program << QByteArray() << 100;
    QTest::newRow("unrelated") << noise(4096, 1) << noise(4096, 2) << 4096 + 100;
}

void TestBinaryPatch::roundTrips()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(int, largestPatch);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("old"), before) && writeFile(dir.filePath("new"), after));
    QString error;
    QVERIFY2(BinaryPatch::create(dir.filePath("old"), dir.filePath("new"), dir.filePath("patch"), &error), qPrintable(error));
    QVERIFY2(QFileInfo(dir.filePath("patch")).size() <= largestPatch, qPrintable(QString::number(QFileInfo(dir.filePath("patch")).size())));
    QVERIFY2(BinaryPatch::apply(dir.filePath("old"), dir.filePath("patch"), dir.filePath("result"), &error), qPrintable(error));
    QCOMPARE(readFile(dir.filePath("result")), after);
}

void TestBinaryPatch::refused_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("a byte changed in the middle") << "flipped";
    QTest::newRow("cut off") << "cut";
    QTest::newRow("bytes after the frame") << "trailing";
    QTest::newRow("a second frame") << "second frame";
    QTest::newRow("not a patch") << "noise";
    QTest::newRow("empty") << "empty";
    QTest::newRow("applied to another file") << "other base";
    QTest::newRow("no result size declared") << "no size";
    QTest::newRow("more than the result declared") << "longer";
    QTest::newRow("declares a result of 2 GiB") << "huge result";
    QTest::newRow("a frame of an old format") << "legacy";
    QTest::newRow("a skippable frame alone") << "skippable";
    QTest::newRow("a skippable frame before the patch") << "skippable first";
    QTest::newRow("declares more than it gives") << "shorter";
}

void TestBinaryPatch::refused()
{
    QFETCH(QString, damage);
    QTemporaryDir dir;
    const QByteArray before = noise(256 * 1024, 3);
    const QByteArray after = rebuilt(before);
    QVERIFY(writeFile(dir.filePath("old"), before) && writeFile(dir.filePath("new"), after));
    QVERIFY(BinaryPatch::create(dir.filePath("old"), dir.filePath("new"), dir.filePath("patch")));
    QByteArray patch = readFile(dir.filePath("patch"));
    QString base = dir.filePath("old");
    if (damage == QLatin1String("flipped"))
        patch[patch.size() / 2] = char(patch.at(patch.size() / 2) ^ 0x5A);
    else if (damage == QLatin1String("cut"))
        patch.chop(patch.size() / 3);
    else if (damage == QLatin1String("trailing"))
        patch += "more";
    else if (damage == QLatin1String("second frame"))
        patch += patch;
    else if (damage == QLatin1String("noise"))
        patch = noise(patch.size(), 9);
    else if (damage == QLatin1String("empty"))
        patch.clear();
    else if (damage == QLatin1String("no size"))
        patch = handMadeFrame(0x00, 5).remove(4, 1).insert(4, char(0x00)).remove(6, 4); // no content size field
    else if (damage == QLatin1String("longer"))
        patch = handMadeFrame(0x00, 3);
    else if (damage == QLatin1String("huge result"))
        patch = handMadeFrame(0x00, 0x80000000u);
    else if (damage == QLatin1String("legacy"))
        patch = QByteArray("\x27\xB5\x2F\xFD", 4) + handMadeFrame(0x00, 5).mid(4); // zstd 0.7's magic number
    else if (damage == QLatin1String("skippable"))
        patch = QByteArray("\x50\x2A\x4D\x18\x04\x00\x00\x00" "skip", 12);
    else if (damage == QLatin1String("skippable first"))
        patch = QByteArray("\x50\x2A\x4D\x18\x04\x00\x00\x00" "skip", 12) + patch;
    else if (damage == QLatin1String("shorter"))
        patch = handMadeFrame(0x00, 9); // declares 9 bytes, its block holds 5
    if (damage == QLatin1String("other base")) {
        base = dir.filePath("other");
        QVERIFY(writeFile(base, noise(256 * 1024, 4)));
    }
    QVERIFY(writeFile(dir.filePath("patch"), patch));
    QString error;
    QVERIFY(!BinaryPatch::apply(base, dir.filePath("patch"), dir.filePath("result"), &error));
    QVERIFY(!error.isEmpty());
    qDebug().noquote() << error;
    // Nothing is left of a refused patch, whatever it wrote before the fault showed.
    QVERIFY(!QFileInfo::exists(dir.filePath("result")));
}

void TestBinaryPatch::largePatchInBoundedMemory()
{
    // 40 MiB of new content in a 48 MiB file: the patch is nearly as large as the file. Applied,
    // it takes the pages of the earlier file and of the result (both mapped) and small blocks; a
    // patch read whole, or a result collected in memory, would take 40 MiB more.
    QTemporaryDir dir;
    const QByteArray before = noise(8 * 1024 * 1024, 5);
    QByteArray after = before;
    after.insert(4 * 1024 * 1024, noise(40 * 1024 * 1024, 6));
    QVERIFY(writeFile(dir.filePath("old"), before) && writeFile(dir.filePath("new"), after));
    QString error;
    QVERIFY2(BinaryPatch::create(dir.filePath("old"), dir.filePath("new"), dir.filePath("patch"), &error, 1), qPrintable(error));
    QVERIFY(QFileInfo(dir.filePath("patch")).size() > 40 * 1024 * 1024);
    // The slack covers the blocks, the decoder's tables and, in the sanitizer build, the shadow
    // of the window.
    const qint64 bound = before.size() + after.size() + 16 * 1024 * 1024;
    after.clear();

    bool applied = false;
    bool available = false;
    QString why;
    const qint64 peak = PeakMemory::of([&] { return BinaryPatch::apply(dir.filePath("old"), dir.filePath("patch"), dir.filePath("result")); },
                                       &applied, &available, &why);
    if (!available)
        QSKIP(qPrintable(why));
    QVERIFY(applied);
    qDebug() << "peak growth" << peak / 1024 / 1024 << "MiB, bound" << bound / 1024 / 1024 << "MiB";
    QVERIFY2(peak <= bound, qPrintable(QString::number(peak)));
    QCOMPARE(QFileInfo(dir.filePath("result")).size(), qint64(48 * 1024 * 1024));
}

// A 136 MiB result, applied by a process that may allocate only 32 MiB more than it holds: the
// decoder writes into the mapped result and keeps no window of the result's size in memory of its
// own, as a decoder with its own window (or a result collected in memory) would. The earlier file
// and the result together pass 128 MiB, so the frame asks for a window above zstd's default limit.
void TestBinaryPatch::noWindowInMemory()
{
    QTemporaryDir dir;
    const QByteArray before = noise(48 * 1024 * 1024, 7);
    QByteArray after = before;
    after.insert(8 * 1024 * 1024, noise(88 * 1024 * 1024, 8));
    QVERIFY(writeFile(dir.filePath("old"), before) && writeFile(dir.filePath("new"), after));
    QString error;
    QVERIFY2(BinaryPatch::create(dir.filePath("old"), dir.filePath("new"), dir.filePath("patch"), &error, 1), qPrintable(error));
    const QByteArray expected = QCryptographicHash::hash(after, QCryptographicHash::Sha1);
    after.clear();

    bool available = false;
    QString why;
    const int result = Faults::runWithMemoryLimit(32 * 1024 * 1024, [&] {
        QString failure;
        const bool applied = BinaryPatch::apply(dir.filePath("old"), dir.filePath("patch"), dir.filePath("result"), &failure);
        if (!applied)
            std::fprintf(stderr, "%s\n", qPrintable(failure));
        return applied ? 0 : 1;
    }, &available, &why);
    if (!available)
        QSKIP(qPrintable(why));
    QCOMPARE(result, 0);
    QFile written(dir.filePath("result"));
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCryptographicHash hash(QCryptographicHash::Sha1);
    QVERIFY(hash.addData(&written));
    QCOMPARE(hash.result(), expected);
}

void TestBinaryPatch::defaultIsTheSmallest_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    // Which level wins depends on the pair: moved random content favours the faster parsers,
    // text with edits the optimal one.
    const QByteArray program = noise(2 * 1024 * 1024, 7);
    QTest::newRow("a rebuild: insertions and edits") << program << rebuilt(program);
    QByteArray text;
    for (int line = 0; text.size() < 1024 * 1024; ++line)
        text += "line " + QByteArray::number(line) + ": " + QByteArray::number(line * 7919 % 10007) + " words of the manual\n";
    QTest::newRow("text with edits") << text << rebuilt(text);
}

// The publisher's default gives a patch no larger than any of the levels bench/patch shows.
void TestBinaryPatch::defaultIsTheSmallest()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("old"), before) && writeFile(dir.filePath("new"), after));
    QString error;
    QVERIFY2(BinaryPatch::create(dir.filePath("old"), dir.filePath("new"), dir.filePath("default"), &error), qPrintable(error));
    const qint64 chosen = QFileInfo(dir.filePath("default")).size();
    for (const int level : {1, 3, 9, 19}) {
        const QString patch = dir.filePath(QStringLiteral("level-%1").arg(level));
        QVERIFY2(BinaryPatch::create(dir.filePath("old"), dir.filePath("new"), patch, &error, level), qPrintable(error));
        QVERIFY2(chosen <= QFileInfo(patch).size(), qPrintable(QStringLiteral("default %1, level %2: %3").arg(chosen).arg(level).arg(QFileInfo(patch).size())));
    }
    QVERIFY2(BinaryPatch::apply(dir.filePath("old"), dir.filePath("default"), dir.filePath("result"), &error), qPrintable(error));
    QCOMPARE(readFile(dir.filePath("result")), after);
}

QTEST_GUILESS_MAIN(TestBinaryPatch)
#include "tst_binarypatch.moc"
