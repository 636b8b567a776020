// Deltas (approximate matches): made by the publisher's DeltaMaker, applied by the updater's
// BinaryPatch::apply, refused when damaged or hostile, and in bounded memory.
#include "binarypatch.h"
#include "deltamaker.h"
#include "deltapatch.h"
#include "faults.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <zstd.h>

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

// Code as far as a patch sees it: bytes, and every 64 bytes a 4-byte address within the file.
QByteArray program(int size, quint32 seed)
{
    QByteArray bytes = noise(size, seed);
    for (int i = 0; i + 4 <= size; i += 64)
        qToLittleEndian<quint32>(qFromLittleEndian<quint32>(bytes.constData() + i) % quint32(size), bytes.data() + i);
    return bytes;
}

// What a rebuild does to code: an insertion moves everything after it, and every address that
// points past it grows by the insertion's length.
QByteArray relinked(const QByteArray &before, int at, int inserted)
{
    QByteArray after = before;
    for (int i = 0; i + 4 <= after.size(); i += 64) {
        const quint32 address = qFromLittleEndian<quint32>(after.constData() + i);
        if (address > quint32(at))
            qToLittleEndian<quint32>(address + quint32(inserted), after.data() + i);
    }
    return after.insert(at, noise(inserted, 99));
}

// The controls of hand-made deltas: records of copied, added and step.
QByteArray controlsOf(const QList<QList<qint64>> &records)
{
    QByteArray bytes;
    const auto varint = [&bytes](quint64 value) {
        while (value >= 0x80) {
            bytes += char(value | 0x80);
            value >>= 7;
        }
        bytes += char(value);
    };
    varint(quint64(records.size()));
    for (int column = 0; column < 3; ++column) {
        for (const QList<qint64> &record : records) {
            const qint64 value = record.at(column);
            varint(column == 2 ? (quint64(value) << 1) ^ quint64(value >> 63) : quint64(value));
        }
    }
    return bytes;
}

// The programs and libraries of the build tree (ELF) and the PE fixtures beside the tests: the
// suite's programs, tools, drivers and probes. The Qt Test executables are left out: some forty
// more of the same kind, which would take minutes here (and many more in the sanitizer build).
QStringList executables()
{
    QStringList found;
    for (const QString &top : {QStringLiteral(BUILD_TREE), QStringLiteral(PE_FIXTURES)}) {
        QDirIterator it(top, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!it.fileInfo().isExecutable() && !path.endsWith(QLatin1String(".exe")))
                continue;
            // The suite's programs and the tools beside them: what releases carry and what is
            // built like them (the tests, fuzz targets and compiler probes would only add time).
            static const QStringList programs{"install", "update", "uninstall", "publish", "sample-client", "service-standin",
                                              "brand-client", "bundle_driver", "extract_driver", "patch_driver", "update_driver"};
            if (path.startsWith(QStringLiteral(BUILD_TREE)) && !programs.contains(it.fileInfo().completeBaseName()))
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray start = file.read(4);
            if (start == QByteArray("\x7F" "ELF", 4) || start.startsWith("MZ"))
                found.append(path);
        }
    }
    found.sort();
    return found;
}

// The three frame sizes of a delta's header, and where each frame begins.
quint64 field(const QByteArray &patch, int index)
{
    return qFromLittleEndian<quint64>(patch.constData() + 8 + 8 * index);
}
void setField(QByteArray *patch, int index, quint64 value)
{
    qToLittleEndian<quint64>(value, patch->data() + 8 + 8 * index);
}

QByteArray frame(const QByteArray &content, int windowLog)
{
    ZSTD_CCtx *context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 1);
    ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, windowLog);
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 1);
    QByteArray out(int(ZSTD_compressBound(size_t(content.size()))), Qt::Uninitialized);
    const size_t written = ZSTD_compress2(context, out.data(), size_t(out.size()), content.constData(), size_t(content.size()));
    ZSTD_freeCCtx(context);
    out.truncate(ZSTD_isError(written) ? 0 : int(written));
    return out;
}

// A delta of hand-made streams, the differences given as their gaps and values.
QByteArray sparseDelta(const QByteArray &controls, const QByteArray &gaps, const QByteArray &values, const QByteArray &additions,
                       quint64 baseSize, quint64 resultSize, int windowLog = 20)
{
    const QByteArray frames[4] = {frame(controls, 20), frame(gaps, windowLog), frame(values, windowLog), frame(additions, windowLog)};
    return DeltaPatch::header(baseSize, resultSize, quint64(frames[0].size()), quint64(frames[1].size()), quint64(frames[2].size()),
                              quint64(frames[3].size()))
        + frames[0] + frames[1] + frames[2] + frames[3];
}

QByteArray delta(const QByteArray &controls, const QByteArray &differences, const QByteArray &additions, quint64 baseSize,
                 quint64 resultSize, int windowLog = 20)
{
    QByteArray gaps, values;
    DeltaPatch::sparse(reinterpret_cast<const uchar *>(differences.constData()), differences.size(), &gaps, &values);
    return sparseDelta(controls, gaps, values, additions, baseSize, resultSize, windowLog);
}

} // namespace

class TestDeltaPatch : public QObject
{
    Q_OBJECT
private slots:
    void executablesRoundTrip_data();
    void executablesRoundTrip();
    void roundTrips_data();
    void roundTrips();
    void refused_data();
    void refused();
    void boundedWindows();
    void fullDisk();
};

// Every program and library of the build tree (and the PE fixtures) as a rebuild changes it:
// code inserted in three places, and a 4-byte value every 4 KiB grown as an address does when
// what it points to moved. Real code, real tables and real runs of zeros, byte for byte back.
void TestDeltaPatch::executablesRoundTrip_data()
{
    QTest::addColumn<QString>("program");
    const QStringList found = executables();
    QVERIFY2(found.size() >= 6, qPrintable(found.join(QLatin1Char(' '))));
    for (const QString &path : found) {
        const QString name = path.startsWith(QStringLiteral(BUILD_TREE)) ? QDir(QStringLiteral(BUILD_TREE)).relativeFilePath(path)
                                                                         : QFileInfo(path).fileName();
        QTest::newRow(qPrintable(name)) << path;
    }
}

void TestDeltaPatch::executablesRoundTrip()
{
    QFETCH(QString, program);
    QTemporaryDir dir;
    const QByteArray before = readFile(program);
    QVERIFY(!before.isEmpty());
    QByteArray after = before;
    for (int i = 0; i + 4 <= after.size(); i += 4096)
        qToLittleEndian<quint32>(qFromLittleEndian<quint32>(after.constData() + i) + 0x1000u, after.data() + i);
    for (int quarter = 3; quarter >= 1; --quarter)
        after.insert(after.size() / 4 * quarter, noise(1000, quint32(quarter)));
    QVERIFY(writeFile(dir.filePath("new"), after));
    QString error;
    // Level 1: the streams' compression is zstd's; what is checked here is the search and its records.
    QVERIFY2(DeltaMaker::create(program, dir.filePath("new"), dir.filePath("delta"), &error, 1), qPrintable(error));
    QVERIFY2(QFileInfo(dir.filePath("delta")).size() < after.size() / 8 + 4096, qPrintable(QString::number(QFileInfo(dir.filePath("delta")).size())));
    QVERIFY2(BinaryPatch::apply(program, dir.filePath("delta"), dir.filePath("result"), &error), qPrintable(error));
    QVERIFY(readFile(dir.filePath("result")) == after);
}

void TestDeltaPatch::roundTrips_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("largest");
    const QByteArray code = program(1024 * 1024, 7);
    QTest::newRow("relinked: addresses moved") << code << relinked(code, 300000, 4096) << 48 * 1024;
    QTest::newRow("unchanged") << code << code << 1024;
    QTest::newRow("from nothing") << QByteArray() << QByteArray("a file of its own") << 200;
    QTest::newRow("to nothing") << code << QByteArray() << 200;
    QTest::newRow("unrelated") << noise(4096, 1) << noise(4096, 2) << 4096 + 200;
    QTest::newRow("one byte") << QByteArray("a") << QByteArray("b") << 200;
    QTest::newRow("runs of zeros") << QByteArray(300000, '\0') << QByteArray(200000, '\0') + noise(100, 5) + QByteArray(200000, '\0')
                                   << 1024;
}

void TestDeltaPatch::roundTrips()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(int, largest);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("old"), before) && writeFile(dir.filePath("new"), after));
    QString error;
    QVERIFY2(DeltaMaker::create(dir.filePath("old"), dir.filePath("new"), dir.filePath("delta"), &error), qPrintable(error));
    const qint64 size = QFileInfo(dir.filePath("delta")).size();
    QVERIFY2(size <= largest, qPrintable(QString::number(size)));
    QVERIFY2(BinaryPatch::apply(dir.filePath("old"), dir.filePath("delta"), dir.filePath("result"), &error), qPrintable(error));
    QCOMPARE(readFile(dir.filePath("result")), after);
    if (QTest::currentDataTag() == QByteArray("relinked: addresses moved")) {
        // Where every moved address changed, the zstd patch sees new bytes; the delta sees one
        // number again and again.
        QVERIFY(BinaryPatch::create(dir.filePath("old"), dir.filePath("new"), dir.filePath("patch"), &error));
        qDebug() << "delta" << size << "bytes, zstd patch" << QFileInfo(dir.filePath("patch")).size();
        QVERIFY(size * 2 < QFileInfo(dir.filePath("patch")).size());
    }
}

void TestDeltaPatch::refused_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("a byte changed in the gaps") << "flipped gap";
    QTest::newRow("a byte changed in the values") << "flipped value";
    QTest::newRow("a run of zeros past the records") << "zeros past the records";
    QTest::newRow("more values than the records take") << "values past the records";
    QTest::newRow("no run after the last value") << "no last run";
    QTest::newRow("a byte changed in the additions") << "flipped addition";
    QTest::newRow("a byte changed in the controls") << "flipped control";
    QTest::newRow("cut off") << "cut";
    QTest::newRow("bytes after the frames") << "trailing";
    QTest::newRow("a frame size past the end") << "frame size";
    QTest::newRow("made for a file of another size") << "other size";
    QTest::newRow("applied to another file of the size") << "other base";
    QTest::newRow("declares a result of 2 GiB") << "huge result";
    QTest::newRow("declares more than the records give") << "longer result";
    QTest::newRow("a copied run past the earlier file") << "run past";
    QTest::newRow("a step before the earlier file") << "step before";
    QTest::newRow("differences longer than the records") << "long stream";
    QTest::newRow("additions shorter than the records") << "short stream";
    QTest::newRow("controls of 20 MiB") << "large controls";
    QTest::newRow("a window of 16 MiB") << "large window";
    QTest::newRow("only the header") << "header";
    QTest::newRow("the magic alone") << "magic";
    QTest::newRow("a result of another size than the manifest's") << "expected size";
}

// Each damage made by hand, as a hostile or broken server would send it: refused with a reason,
// and nothing left where the result was to be.
void TestDeltaPatch::refused()
{
    QFETCH(QString, damage);
    QTemporaryDir dir;
    const QByteArray before = program(256 * 1024, 3);
    const QByteArray after = relinked(before, 100000, 300);
    QVERIFY(writeFile(dir.filePath("old"), before) && writeFile(dir.filePath("new"), after));
    QVERIFY(DeltaMaker::create(dir.filePath("old"), dir.filePath("new"), dir.filePath("delta")));
    QByteArray patch = readFile(dir.filePath("delta"));
    QString base = dir.filePath("old");
    const int controls = DeltaPatch::headerSize;
    const int gaps = controls + int(field(patch, 2));
    const int values = gaps + int(field(patch, 3));
    const int additions = values + int(field(patch, 4));
    const quint64 baseSize = quint64(before.size());
    if (damage == QLatin1String("flipped gap"))
        patch[gaps + int(field(patch, 3)) / 2] = char(patch.at(gaps + int(field(patch, 3)) / 2) ^ 0x5A);
    else if (damage == QLatin1String("flipped value"))
        patch[values + int(field(patch, 4)) / 2] = char(patch.at(values + int(field(patch, 4)) / 2) ^ 0x5A);
    else if (damage == QLatin1String("flipped addition"))
        patch[additions + 10] = char(patch.at(additions + 10) ^ 0x5A);
    else if (damage == QLatin1String("flipped control"))
        patch[controls + 8] = char(patch.at(controls + 8) ^ 0x5A);
    else if (damage == QLatin1String("cut"))
        patch.chop(20);
    else if (damage == QLatin1String("trailing"))
        patch += "more";
    else if (damage == QLatin1String("frame size"))
        setField(&patch, 3, field(patch, 3) + 1000);
    else if (damage == QLatin1String("other size"))
        setField(&patch, 0, baseSize + 1);
    else if (damage == QLatin1String("huge result"))
        setField(&patch, 1, quint64(2) << 30);
    else if (damage == QLatin1String("longer result"))
        setField(&patch, 1, quint64(after.size()) + 1);
    else if (damage == QLatin1String("run past"))
        patch = delta(controlsOf({{0, 0, qint64(baseSize) - 10}, {127, 0, 0}}), QByteArray(127, '\0'), QByteArray(), baseSize, 127);
    else if (damage == QLatin1String("step before"))
        patch = delta(controlsOf({{1, 0, -3}, {1, 0, 0}}), QByteArray(2, '\0'), QByteArray(), baseSize, 2);
    else if (damage == QLatin1String("zeros past the records"))
        patch = sparseDelta(controlsOf({{4, 0, 0}}), QByteArray(1 << 20, char(255)) + '\0', QByteArray(), QByteArray(), baseSize, 4);
    else if (damage == QLatin1String("values past the records"))
        patch = sparseDelta(controlsOf({{2, 0, 0}}), QByteArray(3, '\0'), QByteArray("abc"), QByteArray(), baseSize, 2);
    else if (damage == QLatin1String("no last run"))
        patch = sparseDelta(controlsOf({{2, 0, 0}}), QByteArray(2, '\0'), QByteArray("ab"), QByteArray(), baseSize, 2);
    else if (damage == QLatin1String("long stream"))
        patch = delta(controlsOf({{4, 0, 0}}), QByteArray(5, '\0'), QByteArray(), baseSize, 4);
    else if (damage == QLatin1String("short stream"))
        patch = delta(controlsOf({{0, 8, 0}}), QByteArray(), QByteArray("1234", 4), baseSize, 8);
    else if (damage == QLatin1String("large controls"))
        patch = delta(controlsOf({}) + QByteArray(20 << 20, '\0'), QByteArray(), QByteArray(), baseSize, 0);
    else if (damage == QLatin1String("large window"))
        patch = delta(controlsOf({{0, 16 << 20, 0}}), QByteArray(), noise(16 << 20, 4), baseSize, 16 << 20, 24);
    else if (damage == QLatin1String("header"))
        patch = patch.left(DeltaPatch::headerSize);
    else if (damage == QLatin1String("magic"))
        patch = DeltaPatch::magic();
    if (damage == QLatin1String("other base")) {
        base = dir.filePath("other");
        QVERIFY(writeFile(base, noise(before.size(), 4)));
    }
    QVERIFY(writeFile(dir.filePath("delta"), patch));
    QString error;
    // The manifest names the file's size: a delta that declares another result is not taken.
    const bool applied = damage == QLatin1String("expected size")
        ? DeltaPatch::apply(base, dir.filePath("delta"), dir.filePath("result"), &error, after.size() - 1)
        : BinaryPatch::apply(base, dir.filePath("delta"), dir.filePath("result"), &error);
    if (damage == QLatin1String("other base")) {
        // The delta cannot tell a file of the same size; the updater's hash check does.
        QVERIFY(!applied || readFile(dir.filePath("result")) != after);
        return;
    }
    QVERIFY(!applied);
    QVERIFY(!error.isEmpty());
    qDebug().noquote() << error;
    QVERIFY(!QFileInfo::exists(dir.filePath("result")));
}

// A 40 MiB result applied by a process that may allocate 32 MiB more than it holds: the streams
// are decoded with windows of 8 MiB and the result written block by block, so neither the result,
// the earlier file nor a stream is held whole.
void TestDeltaPatch::boundedWindows()
{
    QTemporaryDir dir;
    const QByteArray before = program(24 * 1024 * 1024, 7);
    QByteArray after = relinked(before, 12 * 1024 * 1024, 16 * 1024 * 1024);
    QVERIFY(writeFile(dir.filePath("old"), before) && writeFile(dir.filePath("new"), after));
    QString error;
    QVERIFY2(DeltaMaker::create(dir.filePath("old"), dir.filePath("new"), dir.filePath("delta"), &error), qPrintable(error));
    const QByteArray expected = QCryptographicHash::hash(after, QCryptographicHash::Sha1);
    after.clear();

    bool available = false;
    QString why;
    const int result = Faults::runWithMemoryLimit(32 * 1024 * 1024, [&] {
        QString failure;
        const bool applied = BinaryPatch::apply(dir.filePath("old"), dir.filePath("delta"), dir.filePath("result"), &failure);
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

// A disk that fills while the result is written: refused with the write's reason, nothing left.
void TestDeltaPatch::fullDisk()
{
    QTemporaryDir dir;
    const QByteArray before = program(1024 * 1024, 7);
    const QByteArray after = relinked(before, 300000, 4096);
    QVERIFY(writeFile(dir.filePath("old"), before) && writeFile(dir.filePath("new"), after));
    QString error;
    QVERIFY2(DeltaMaker::create(dir.filePath("old"), dir.filePath("new"), dir.filePath("delta"), &error), qPrintable(error));
    bool available = false;
    QString why;
    const int result = Faults::runOnFullDisk(after.size() / 2, [&] {
        QString failure;
        if (BinaryPatch::apply(dir.filePath("old"), dir.filePath("delta"), dir.filePath("result"), &failure))
            return 0;
        std::fprintf(stderr, "%s\n", qPrintable(failure));
        return failure.startsWith(QLatin1String("cannot write")) ? 2 : 1;
    }, &available, &why);
    if (!available)
        QSKIP(qPrintable(why));
    QCOMPARE(result, 2);
    QVERIFY(!QFile::exists(dir.filePath("result")));
}

QTEST_GUILESS_MAIN(TestDeltaPatch)
#include "tst_deltapatch.moc"
