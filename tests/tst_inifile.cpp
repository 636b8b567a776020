// Our INI reader ("TS.ini", "service.ini", the registry files off Windows): values QSettings would
// decode as serialized data are never decoded, however they are hidden; the forms people and the
// suite write read as QSettings reads them; the registry format reads and writes what QSettings
// wrote before.
#include "inifile.h"
#include "inisettings.h"
#include "initext.h"
#include "peakmemory.h"
#include "registryedit.h"
#include "sandbox.h"

#include <QFile>
#include <QLine>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

// AddressSanitizer keeps freed memory aside and pads every allocation: peaks there tell nothing
// of the reader's own.
#if defined(__SANITIZE_ADDRESS__)
#define MEASURES_MEMORY 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEASURES_MEMORY 0
#endif
#endif
#ifndef MEASURES_MEMORY
#define MEASURES_MEMORY 1
#endif

namespace {
// A line from (1, 2) to (3, 4) as QSettings writes a value it stores through QDataStream.
const QByteArray variant = "@Variant(\\0\\0\\0\\x17\\0\\0\\0\\x1\\0\\0\\0\\x2\\0\\0\\0\\x3\\0\\0\\0\\x4)";

bool writeBytes(const QString &file, const QByteArray &bytes)
{
    QFile out(file);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
}

// Every value a settings handle reads, as it reads it.
QVariantMap settingsValues(QSettings &settings)
{
    QVariantMap values;
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

bool allText(const QVariantMap &values)
{
    for (const QVariant &value : values) {
        if (value.userType() != QMetaType::QString)
            return false;
    }
    return true;
}

// The lines of an INI file in any order; QSettings ends them with CR LF on Windows.
QByteArrayList sortedLines(const QByteArray &text)
{
    QByteArrayList lines;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            lines.append(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}
} // namespace

class TestIniFile : public QObject
{
    Q_OBJECT
private slots:
    void hiddenSerializedValues_data();
    void hiddenSerializedValues();
    void ordinaryForms_data();
    void ordinaryForms();
    void registryValuesReadBack_data();
    void registryValuesReadBack();
    void boundedInput_data();
    void boundedInput();
};

void TestIniFile::hiddenSerializedValues_data()
{
    QTest::addColumn<QByteArray>("lines");        // between "exe" and "nameEN" in "[info]"
    QTest::addColumn<QString>("decodedKey");      // where QSettings' own reader decodes something
    QTest::addColumn<QVariantMap>("moreValues");  // read besides "exe" and "nameEN"
    QTest::addColumn<QStringList>("refused");     // the keys named in the log line

    QTest::newRow("plain") << QByteArray("name=" + variant + "\n") << "info/name" << QVariantMap() << QStringList{"info/name"};
    // Forms a filter in front of QSettings' reader once missed, each hiding the variant from it.
    QTest::newRow("a key that starts with #") << QByteArray("#name=" + variant + "\n") << "info/#name" << QVariantMap()
                                              << QStringList();
    QTest::newRow("a lone CR as line end") << QByteArray("a=1\rname=" + variant + "\r") << "info/name"
                                           << QVariantMap{{"info/a", "1"}} << QStringList{"info/name"};
    QTest::newRow("a quoted key holding =") << QByteArray("\"na=me\"=" + variant + "\n") << "info/\"na=me\"" << QVariantMap()
                                            << QStringList{"info/\"na=me\""};
    QTest::newRow("a continuation before CR LF") << QByteArray("name=x, \\\r\n" + variant + "\r\n") << "info/name" << QVariantMap()
                                                 << QStringList{"info/name"};
    // QSettings' quote runs on into the next line, where the comma makes a list of it. Here the
    // quote ends with its line, and the next line, without "=", says nothing.
    QTest::newRow("a quote spanning lines") << QByteArray("name=\"x\n\", " + variant + "\n") << "info/name"
                                            << QVariantMap{{"info/name", "x"}} << QStringList();
    QTest::newRow("an unknown escape before the @") << QByteArray("name=\\]" + variant + "\n") << "info/name" << QVariantMap()
                                                    << QStringList{"info/name"};
    QTest::newRow("the last line, without a line end") << QByteArray("nameEN=Tesmar\nname=" + variant) << "info/name" << QVariantMap()
                                                       << QStringList{"info/name"};
}

// Each file is read by IniFile, as "TS.ini" and "service.ini" are, and through the registry
// format: nothing is decoded, the other values read as always, and the refusal is logged.
void TestIniFile::hiddenSerializedValues()
{
    QFETCH(QByteArray, lines);
    QFETCH(QString, decodedKey);
    QFETCH(QVariantMap, moreValues);
    QFETCH(QStringList, refused);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QByteArray text = "[info]\nexe=Tesmar.exe\n" + lines;
    if (!lines.contains("nameEN="))
        text += "nameEN=Tesmar\n";
    QVariantMap expected = moreValues;
    expected.insert(QStringLiteral("info/exe"), QStringLiteral("Tesmar.exe"));
    expected.insert(QStringLiteral("info/nameEN"), QStringLiteral("Tesmar"));

    // The row holds what it says: QSettings' own reader decodes the hidden value (a line, or a
    // list holding one). Each reader gets a file of its own: QSettings shares what it read of a
    // file between its handles.
    QVERIFY(writeBytes(dir.filePath("plain.ini"), text));
    {
        QSettings plain(dir.filePath("plain.ini"), QSettings::IniFormat);
        const QVariant decoded = plain.value(decodedKey);
        QVERIFY2(decoded.userType() == QMetaType::QLine || decoded.userType() == QMetaType::QVariantList, decoded.typeName());
    }

    QVERIFY(writeBytes(dir.filePath("TS.ini"), text));
    const QString names = QRegularExpression::escape(refused.join(QStringLiteral(", ")));
    if (!refused.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("TS.ini values ignored .*: %1$").arg(names)));
    const QVariantMap read = IniFile::read(dir.filePath("TS.ini"), "GB2312");
    QCOMPARE(read, expected);
    QVERIFY(allText(read));

    QVERIFY(writeBytes(dir.filePath("hive.ini"), text));
    if (!refused.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("hive.ini values ignored .*: %1$").arg(names)));
    QSettings hive(dir.filePath("hive.ini"), IniSettings::format());
    QCOMPARE(hive.status(), QSettings::NoError);
    const QVariantMap throughFormat = settingsValues(hive);
    QCOMPARE(throughFormat, expected);
    QVERIFY(allText(throughFormat));
}

void TestIniFile::ordinaryForms_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("codec");
    QTest::addColumn<QVariantMap>("expected");
    QTest::addColumn<bool>("asQSettings"); // QSettings' reader gives the same texts

    const QVariantMap twoValues{{"s/a", "1"}, {"s/b", "2"}};
    QTest::newRow("LF") << QByteArray("[s]\na=1\nb=2\n") << QByteArray() << twoValues << true;
    QTest::newRow("CR LF") << QByteArray("[s]\r\na=1\r\nb=2\r\n") << QByteArray() << twoValues << true;
    QTest::newRow("CR") << QByteArray("[s]\ra=1\rb=2\r") << QByteArray() << twoValues << true;
    QTest::newRow("no line end at the end") << QByteArray("[s]\na=1\nb=2") << QByteArray() << twoValues << true;
    QTest::newRow("blank lines and blanks around") << QByteArray("\n\n  [ s ]  \n\t a \t=  1  \t\n\nb=2") << QByteArray() << twoValues
                                                   << true;
    QTest::newRow("comments") << QByteArray("; a comment\n[s]\n;x=0\na=1 ; after the value\nb=2;\n") << QByteArray() << twoValues
                              << true;
    // QSettings takes "#y" for a key; a line that starts with "#" is a comment here.
    QTest::newRow("comments with #") << QByteArray("# a comment\n[s]\n#y=0\na=1\n  # indented\nb=2\n") << QByteArray() << twoValues
                                     << false;
    QTest::newRow("quotes") << QByteArray("[s]\na=\"x, y; z = w\"\nb=\" padded \"\nc=\"\"\nd=\"q\" \n")
                            << QByteArray() << QVariantMap{{"s/a", "x, y; z = w"}, {"s/b", " padded "}, {"s/c", ""}, {"s/d", "q"}} << true;
    QTest::newRow("escapes") << QByteArray("[s]\na=\\\"q\\\" \\\\ \\a\\b\\f\\n\\r\\t\\v\\?\\'\nb=\\x6cf0\\x65AF\\101\\x10040\nc=x\\t\n")
                             << QByteArray()
                             << QVariantMap{{"s/a", "\"q\" \\ \a\b\f\n\r\t\v?'"}, {"s/b", QStringLiteral("泰斯A@")}, {"s/c", "x\t"}}
                             << true;
    QTest::newRow("unknown escapes are dropped") << QByteArray("[s]\na=x\\]y\\,z\nb=\\xg\n") << QByteArray()
                                                 << QVariantMap{{"s/a", "xyz"}, {"s/b", "g"}} << true;
    QTest::newRow("a continued line") << QByteArray("[s]\na=x\\\ny\nb=u\\\r\nv\\\rw\n") << QByteArray()
                                      << QVariantMap{{"s/a", "xy"}, {"s/b", "uvw"}} << true;
    // QSettings reads these as lists, which callers' toString() makes empty: here they are the
    // text as written.
    QTest::newRow("commas") << QByteArray("[info]\nname=Tesmar, Render\nmark=a,b , c\n") << QByteArray()
                            << QVariantMap{{"info/name", "Tesmar, Render"}, {"info/mark", "a,b , c"}} << false;
    QTest::newRow("@@ for a text that starts with @") << QByteArray("[s]\na=@@home\nb=\"@@q\"\nc=qd@7\nd=@@\n") << QByteArray()
                                                     << QVariantMap{{"s/a", "@home"}, {"s/b", "@q"}, {"s/c", "qd@7"}, {"s/d", "@"}}
                                                     << true;
    QTest::newRow("@@ in an element") << QByteArray("[s]\na=x, @@y\n") << QByteArray() << QVariantMap{{"s/a", "x, @y"}} << false;
    QTest::newRow("key escapes") << QByteArray("[s]\nna%6De=1\n%U6CF0=2\na\\b=3\n%zz=4\n") << QByteArray()
                                 << QVariantMap{{"s/name", "1"}, {QStringLiteral("s/泰"), "2"}, {"s/a/b", "3"}, {"s/%zz", "4"}} << true;
    QTest::newRow("section escapes") << QByteArray("[a%20b\\c]\nk=1\n") << QByteArray() << QVariantMap{{"a b/c/k", "1"}} << true;
    QTest::newRow("General") << QByteArray("a=0\n[General]\nb=1\n[%General]\nc=2\n[general]\nd=3\n") << QByteArray()
                             << QVariantMap{{"a", "0"}, {"b", "1"}, {"General/c", "2"}, {"d", "3"}} << true;
    // QSettings' INI files ignore the letter case of keys on Windows.
    QTest::newRow("letter case as written") << QByteArray("[Info]\nExe=X.exe\n[info]\nexe=x.exe\n") << QByteArray()
                                            << QVariantMap{{"Info/Exe", "X.exe"}, {"info/exe", "x.exe"}}
                                            << (QSysInfo::productType() != QLatin1String("windows"));
    QTest::newRow("the later of two values") << QByteArray("[s]\na=1\na=2\n") << QByteArray() << QVariantMap{{"s/a", "2"}} << true;
    QTest::newRow("lines that say nothing") << QByteArray("[s]\njunk\n=x\n \\=y\n[t\n") << QByteArray() << QVariantMap() << false;
    // QSettings' quote would run on and swallow "b".
    QTest::newRow("a quote left open") << QByteArray("[s]\na=\"x\nb=2\n") << QByteArray() << QVariantMap{{"s/a", "x"}, {"s/b", "2"}}
                                       << false;

    QTextCodec *gb2312 = QTextCodec::codecForName("GB2312");
    QVERIFY(gb2312);
    const QString name = QStringLiteral("泰斯玛云渲染");
    const QVariantMap branding{{"info/exe", "Tesmar.exe"}, {"info/name", name}, {"info/lang", "zh_cn"}};
    QTest::newRow("TS.ini in GB2312") << QByteArray("[info]\r\nexe=Tesmar.exe\r\nname=" + gb2312->fromUnicode(name) + "\r\nlang=zh_cn\r\n")
                                      << QByteArray("GB2312") << branding << true;
    // QSettings takes the codec it is given over the mark.
    QTest::newRow("TS.ini in UTF-8 with its mark") << QByteArray("\xEF\xBB\xBF[info]\r\nexe=Tesmar.exe\r\nname=" + name.toUtf8()
                                                                 + "\r\nlang=zh_cn\r\n")
                                                   << QByteArray("GB2312") << branding << false;
    // QSettings without a codec reads Latin-1.
    QTest::newRow("UTF-8 without a codec") << QByteArray("[info]\nexe=Tesmar.exe\nname=" + name.toUtf8() + "\nlang=zh_cn\n")
                                           << QByteArray() << branding << false;
}

void TestIniFile::ordinaryForms()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, codec);
    QFETCH(QVariantMap, expected);
    QFETCH(bool, asQSettings);

    QTemporaryDir dir;
    QVERIFY(writeBytes(dir.filePath("TS.ini"), text));
    const QVariantMap read = IniFile::read(dir.filePath("TS.ini"), codec);
    QCOMPARE(read, expected);

    // These hold nothing QSettings would decode: its reader may read them, for comparison.
    QVERIFY(writeBytes(dir.filePath("plain.ini"), text));
    QSettings plain(dir.filePath("plain.ini"), QSettings::IniFormat);
    if (!codec.isEmpty())
        plain.setIniCodec(codec.constData());
    QVariantMap byQSettings;
    for (const QString &key : plain.allKeys())
        byQSettings.insert(key, plain.value(key).toString());
    QCOMPARE(byQSettings == expected, asQSettings);
}

void TestIniFile::registryValuesReadBack_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");

    const QString uninstall = QStringLiteral("Software/Microsoft/Windows/CurrentVersion/Uninstall/TesmarQLV/");
    const QString settings = QStringLiteral("Software/Havrel/TesmarQLV/Settings/");
    QTest::newRow("a folder") << uninstall + "installDir" << QVariant(QStringLiteral("/home/u/Programs/TesmarQLV/5.1.3.0.01234"));
    QTest::newRow("a Windows folder") << uninstall + "DataDir" << QVariant(QStringLiteral("C:\\Program Files\\Tesmar\\渲染\\UserData"));
    QTest::newRow("a quoted command") << uninstall + "QuietUninstallString"
                                      << QVariant(QStringLiteral("\"C:\\P\\uninstall.exe\" /VERYSILENT /SUPPRESSMSGBOXES"));
    QTest::newRow("a Chinese name") << uninstall + "DisplayName" << QVariant(QStringLiteral("泰斯玛云渲染"));
    QTest::newRow("a number") << uninstall + "NoModify" << QVariant(1);
    QTest::newRow("a large number") << uninstall + "EstimatedSize" << QVariant(qint64(5) << 40);
    QTest::newRow("a text that starts with @") << settings + "Language" << QVariant(QStringLiteral("@en_us"));
    QTest::newRow("a text that starts with @@") << settings + "Language" << QVariant(QStringLiteral("@@x"));
    QTest::newRow("the record") << settings + "info"
                                << QVariant(QStringLiteral("{\"exe\":\"Tesmar.exe\",\"name\":\"泰斯玛\",\"third\":\"\"}"));
    QTest::newRow("commas, semicolons, equals") << settings + "x" << QVariant(QStringLiteral("a, b; c = d,@e"));
    QTest::newRow("blanks at the ends") << settings + "x" << QVariant(QStringLiteral(" padded\t "));
    QTest::newRow("control characters") << settings + "x" << QVariant(QStringLiteral("a\nb\tc\r\x01" "f\x7f" "0"));
    QTest::newRow("a hex digit after an escape") << settings + "x" << QVariant(QStringLiteral("泰a斯0"));
    QTest::newRow("empty") << settings + "x" << QVariant(QString());
    QTest::newRow("a key outside any group") << "Tesmar.exe" << QVariant(QStringLiteral("\"/p/Tesmar.exe\" RegAutoRun"));
    QTest::newRow("a group named General") << "General/x" << QVariant(QStringLiteral("g"));
    QTest::newRow("a key of other characters") << settings + QStringLiteral("泰 #x=;[y]%") << QVariant(QStringLiteral("k"));
    QTest::newRow("a key with blanks") << "Software/Microsoft/Windows/CurrentVersion/Explorer/Shell Folders/AppData"
                                       << QVariant(QStringLiteral("/home/u/.local/share"));
}

// What QSettings' INI writer wrote into the registry files reads the same through the format, and
// what RegistryEdit writes through the format reads the same through both, in the same lines.
void TestIniFile::registryValuesReadBack()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    const QString text = value.toString();

    QTemporaryDir dir;
    {
        QSettings before(dir.filePath("before.ini"), QSettings::IniFormat);
        before.setValue(key, value);
        before.setValue(QStringLiteral("Software/other"), QStringLiteral("o"));
    }
    const QByteArray written = fileBytes(dir.filePath("before.ini"));
    QVERIFY(writeBytes(dir.filePath("before-copy.ini"), written));
    {
        QSettings hive(dir.filePath("before-copy.ini"), IniSettings::format());
        QCOMPARE(hive.status(), QSettings::NoError);
        QCOMPARE(hive.value(key).userType(), int(QMetaType::QString));
        QCOMPARE(hive.value(key).toString(), text);
        QCOMPARE(hive.value(QStringLiteral("Software/other")).toString(), QStringLiteral("o"));
        QCOMPARE(hive.allKeys().size(), 2);
    }

    {
        QSettings hive(dir.filePath("after.ini"), IniSettings::format());
        RegistryEdit edit(&hive);
        edit.setValue(key, value);
        edit.setValue(QStringLiteral("Software/other"), QStringLiteral("o"));
        QVERIFY(edit.commit());
    }
    const QByteArray ours = fileBytes(dir.filePath("after.ini"));
    QCOMPARE(sortedLines(ours), sortedLines(written));
    QVERIFY(writeBytes(dir.filePath("after-ours.ini"), ours));
    QVERIFY(writeBytes(dir.filePath("after-plain.ini"), ours));
    QSettings again(dir.filePath("after-ours.ini"), IniSettings::format());
    QCOMPARE(again.value(key).toString(), text);
    QSettings plain(dir.filePath("after-plain.ini"), QSettings::IniFormat);
    QCOMPARE(plain.value(key).toString(), text);
}

void TestIniFile::boundedInput_data()
{
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<QByteArray>("unit"); // repeated up to the size bound, "%1" numbered
    QTest::addColumn<QByteArray>("suffix");

    QTest::newRow("distinct keys") << QByteArray() << QByteArray("k%1=v\n") << QByteArray();
    QTest::newRow("sections") << QByteArray() << QByteArray("[s%1]\n") << QByteArray("\nk=v");
    QTest::newRow("refused values") << QByteArray() << QByteArray("k%1=@x\n") << QByteArray("\nk=v");
    QTest::newRow("one long value") << QByteArray("k=") << QByteArray("x") << QByteArray();
    QTest::newRow("escapes") << QByteArray("k=") << QByteArray("\\x41") << QByteArray();
    QTest::newRow("GB2312 between escapes") << QByteArray("k=") << QByteArray("\xcc\xa9\\n") << QByteArray();
    QTest::newRow("elements with @@") << QByteArray("k=") << QByteArray(",@@") << QByteArray();
    QTest::newRow("continued lines") << QByteArray("k=") << QByteArray("x\\\n") << QByteArray();
    QTest::newRow("quotes") << QByteArray("k=") << QByteArray("\"") << QByteArray();
    QTest::newRow("escaped key characters") << QByteArray() << QByteArray("%U6CF0") << QByteArray("=v");
}

// A file at the size bound, made of what costs a reader most, is read in memory of a few tens of
// times its size at most (about 20 MiB for the most keys a file can hold); one byte more and it
// is not read at all.
void TestIniFile::boundedInput()
{
    QFETCH(QByteArray, prefix);
    QFETCH(QByteArray, unit);
    QFETCH(QByteArray, suffix);

    QByteArray body;
    for (int i = 0;; ++i) {
        const QByteArray next = QByteArray(unit).replace("%1", QByteArray::number(i));
        if (prefix.size() + body.size() + next.size() + suffix.size() > IniFile::maxSize)
            break;
        body += next;
    }
    // Blank lines in front fill the file up to the bound.
    QByteArray text = QByteArray(int(IniFile::maxSize) - prefix.size() - body.size() - suffix.size(), '\n') + prefix + body + suffix;
    QCOMPARE(text.size(), int(IniFile::maxSize));
    QTemporaryDir dir;
    QVERIFY(writeBytes(dir.filePath("TS.ini"), text + "\n"));
    bool exists = false;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("ignored: larger than")));
    QVERIFY(IniFile::read(dir.filePath("TS.ini"), "GB2312", &exists).isEmpty());
    QVERIFY(exists);

    QVERIFY(writeBytes(dir.filePath("TS.ini"), text));
    QVERIFY(!IniFile::read(dir.filePath("TS.ini"), "GB2312").isEmpty());
    bool read = false;
    bool available = false;
    QString why;
    const qint64 bound = 48 * 1024 * 1024;
    const qint64 peak = PeakMemory::of([&] { return !IniFile::read(dir.filePath("TS.ini"), "GB2312").isEmpty(); }, &read,
                                       &available, &why);
    if (!available)
        QSKIP(qPrintable(why));
    QVERIFY(read);
    qDebug() << "peak growth" << peak / 1024 << "KiB";
    if (MEASURES_MEMORY)
        QVERIFY2(peak <= bound, qPrintable(QString::number(peak)));
}

QTEST_MAIN(TestIniFile)
#include "tst_inifile.moc"
