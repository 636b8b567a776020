/*
 * Tests how branding is read: a Branding comes either from a "TS.ini" file beside the program or
 * from the JSON "info" record in a product's settings key, and a field that fails its checks reads
 * as absent. BaseWidget and Session::load take that branding when built, then derive the product
 * key, the install folder from the uninstall entry and the server address from "service.ini". Each
 * test builds a Sandbox that supplies the program folder and the registry values, writes only what
 * its case needs, then builds the reader and compares fields. The helpers below mark the settings
 * keys and read the mark back, so a test can tell which product a widget opened.
 */
#include "basewidget.h"
#include "branding.h"
#include "initext.h"
#include "sandbox.h"
#include "session.h"
#include "xfunc.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTextCodec>
#include <QtTest>

// Lets Branding::Error serve as a QTest column type, which addColumn and QFETCH need.
Q_DECLARE_METATYPE(Branding::Error)

namespace {
// %1 takes a product key; tests set its "installDir" value to see which install folder a widget
// picks up.
const QString uninstallKey = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%1");
// %1 is the product key; this key holds the "info" JSON record and the "InstallDir" marker written
// by markSettingsKeys.
const QString settingsKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Havrel\\%1\\Settings");

// Marks each product's settings key, so a test can tell which key a handle was opened on.
void markSettingsKeys()
{
    // The two product keys a widget chooses between; each marker is its key plus "-marker", so
    // openedProductKey can recover it.
    for (const QString &key : {QStringLiteral("TesmarQLV"), QStringLiteral("TesmarKD")})
        Sandbox::setRegistryValue(settingsKey.arg(key), QStringLiteral("InstallDir"), key + QStringLiteral("-marker"));
}

// Reads the marker through the widget's open settings handle and keeps the text before the first
// '-': "TesmarKD-marker" gives "TesmarKD", and an unmarked key gives an empty string.
QString openedProductKey(const BaseWidget &widget)
{
    return widget.productSettings()->value(QStringLiteral("InstallDir")).toString().section(QLatin1Char('-'), 0, 0);
}

// The expected values() of a branding from which nothing was read, one empty string per field.
QStringList sixEmpty()
{
    QStringList list;
    for (int i = 0; i < 6; ++i)
        list.append(QString());
    return list;
}

// The field order every expected list in this file follows: third, name, nameEN, exe, mark, lang;
// reordering it means rewriting each expectation.
QStringList values(const Branding &branding)
{
    return {branding.third, branding.name, branding.nameEN, branding.exe, branding.mark, branding.lang};
}

} // namespace

// QtTest runs each private slot in turn; a slot ending in _data supplies rows, and its namesake
// runs once per row.
class TestBranding : public QObject
{
    Q_OBJECT
private slots:
    void languageStartsChinese();
    void unknownProductEndsNothing();
    void fromBrandingFile_data();
    void fromBrandingFile();
    void widgetTakesTheBrandingFile();
    void fromRegistryRecord_data();
    void fromRegistryRecord();
    void widgetTakesTheRecord();
    void productKeyFromLocation_data();
    void productKeyFromLocation();
    void serviceFile_data();
    void serviceFile();
    void damagedBrandingFile_data();
    void damagedBrandingFile();
    void serializedValues_data();
    void serializedValues();
    void hostileValues_data();
    void hostileValues();
    void language_data();
    void language();
    void iniThirdReadsAfresh();
};

void TestBranding::languageStartsChinese()
{
    // Nothing has decided the language yet (no branding read), so an early prompt is Chinese.
    QVERIFY(Session().chinese);
    // Product reports the same default through a method rather than a field.
    QVERIFY(Product().chinese());
}

// Loading the product only tells what it found: whoever loads it (start-up, a window) decides
// what an unknown product means.
void TestBranding::unknownProductEndsNothing()
{
    // No "TS.ini" is written, so the product stays unknown.
    Sandbox sandbox;
    QList<int> ended;
    // Records end-of-program requests instead of ending the test process; the lambda captures
    // ended by reference, so it must be cleared before ended goes out of scope.
    BaseWidget::setEndProgramForTesting([&](int code) { ended.append(code); });
    const Session session = Session::load(sandbox.programDir());
    QVERIFY(!session.product.isKnown());
    QVERIFY(session.product.installDir.isEmpty());
    // Loading alone must request no end, although the product is unknown.
    QCOMPARE(ended, QList<int>());
    // A main window still ends the program, as it always did.
    BaseWidget window;
    // Cleared once the window is built, so nothing later calls into the captured list.
    BaseWidget::setEndProgramForTesting({});
    // Exactly one request, with code 1, came from the BaseWidget constructor.
    QCOMPARE(ended, QList<int>{1});

    // With only exe and lang written the product already counts as known, and "en_us" turns
    // Chinese off.
    sandbox.writeBranding({{"exe", "Tesmar.exe"}, {"lang", "en_us"}});
    const Session known = Session::load(sandbox.programDir());
    QVERIFY(known.product.isKnown());
    QVERIFY(!known.chinese);
    QCOMPARE(known.product.branding.exe, QStringLiteral("Tesmar.exe"));
}

void TestBranding::fromBrandingFile_data()
{
    QTest::addColumn<QString>("third");
    QTest::addColumn<QByteArray>("codec");
    QTest::addColumn<QString>("expectedKey");
    QTest::addColumn<bool>("nameReadsRight");

    // Only the exact spelling "KDRender" selects "TesmarKD"; lower case, capitals, another partner
    // and an empty third all give "TesmarQLV".
    QTest::newRow("standard edition") << QString() << QByteArray("GB2312") << "TesmarQLV" << true;
    QTest::newRow("KDRender") << "KDRender" << QByteArray("GB2312") << "TesmarKD" << true;
    QTest::newRow("kdrender in lower case") << "kdrender" << QByteArray("GB2312") << "TesmarQLV" << true;
    QTest::newRow("KDRENDER in capitals") << "KDRENDER" << QByteArray("GB2312") << "TesmarQLV" << true;
    QTest::newRow("other partner") << "Vantoo" << QByteArray("GB2312") << "TesmarQLV" << true;
    // Saved as UTF-8 the file still reads without error and the ASCII fields match, but the
    // Chinese name only reads back right when written in GB2312.
    QTest::newRow("saved as UTF-8") << QString() << QByteArray("UTF-8") << "TesmarQLV" << false;
}

void TestBranding::fromBrandingFile()
{
    QFETCH(QString, third);
    QFETCH(QByteArray, codec);
    QFETCH(QString, expectedKey);
    QFETCH(bool, nameReadsRight);

    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QString chineseName = QStringLiteral("泰斯玛云渲染");
    sandbox.writeBranding({{"exe", "Tesmar.exe"},
                           {"name", chineseName},
                           {"nameEN", "Tesmar Render"},
                           {"third", third},
                           {"mark", "mk42"},
                           {"lang", "en_us"}},
                          codec);

    // writeBranding puts the file at "TS.ini" in the program folder, the path read here.
    const Branding branding = Branding::fromFile(sandbox.programDir() + QStringLiteral("/TS.ini"));
    QCOMPARE(branding.error, Branding::Error::None);
    QCOMPARE(branding.name == chineseName, nameReadsRight);
    QCOMPARE(branding.nameEN, QStringLiteral("Tesmar Render"));
    QCOMPARE(branding.mark, QStringLiteral("mk42"));
    QCOMPARE(branding.lang, QStringLiteral("en_us"));
    QCOMPARE(branding.exe, QStringLiteral("Tesmar.exe"));
    QCOMPARE(branding.third, third);
    QCOMPARE(branding.productKey(), expectedKey);
    // lang is "en_us" in every row, so chinese() is false throughout.
    QVERIFY(!branding.chinese());
}

void TestBranding::widgetTakesTheBrandingFile()
{
    Sandbox sandbox;
    sandbox.writeBranding({{"exe", "Tesmar.exe"}, {"name", "泰斯玛"}, {"nameEN", "Tesmar"}, {"third", "KDRender"}, {"mark", "m"},
                           {"lang", "zh_cn"}});
    // The "bs" key of the [server] section becomes widget.bsServer.
    sandbox.writeFile(QStringLiteral("program/service.ini"), "[server]\r\nbs=http://127.0.0.1:8080\r\n");
    markSettingsKeys();
    // An installation on record does not matter while "TS.ini" lies beside the program.
    Sandbox::setRegistryValue(uninstallKey.arg(QStringLiteral("TesmarKD")), QStringLiteral("installDir"), QStringLiteral("C:\\old"));

    BaseWidget widget;
    QCOMPARE(values(widget.branding()), QStringList({"KDRender", "泰斯玛", "Tesmar", "Tesmar.exe", "m", "zh_cn"}));
    QCOMPARE(widget.exe, QStringLiteral("Tesmar.exe"));
    QCOMPARE(widget.third, QStringLiteral("KDRender"));
    // third "KDRender" made the widget open the TesmarKD settings key.
    QCOMPARE(openedProductKey(widget), QStringLiteral("TesmarKD"));
    // The uninstall entry's "C:\old" is ignored: with "TS.ini" present, installDir stays empty.
    QVERIFY(widget.installDir.isEmpty());
    // appDir is the folder holding "TS.ini".
    QCOMPARE(widget.appDir, sandbox.programDir());
    QCOMPARE(widget.bsServer, QStringLiteral("http://127.0.0.1:8080"));
}

void TestBranding::fromRegistryRecord_data()
{
    QTest::addColumn<QString>("info");
    QTest::addColumn<QStringList>("expected"); // third, name, nameEN, exe, mark, lang
    QTest::addColumn<Branding::Error>("error");

    // Every field filled, so a read that drops or swaps one shows in the comparison.
    QJsonObject full;
    full.insert(QStringLiteral("third"), QStringLiteral("Vantoo"));
    full.insert(QStringLiteral("name"), QStringLiteral("渲染"));
    full.insert(QStringLiteral("nameEN"), QStringLiteral("Render"));
    full.insert(QStringLiteral("exe"), QStringLiteral("Tesmar.exe"));
    full.insert(QStringLiteral("mark"), QStringLiteral("m7"));
    full.insert(QStringLiteral("lang"), QStringLiteral("en_us"));
    const QStringList empty = sixEmpty();

    QTest::newRow("full record") << XFunc::jsonToString(full)
                                 << QStringList{"Vantoo", "渲染", "Render", "Tesmar.exe", "m7", "en_us"} << Branding::Error::None;
    // "{}" parses as an object: no error, every field empty.
    QTest::newRow("empty object") << QStringLiteral("{}") << empty << Branding::Error::None;
    // Unterminated JSON and a top-level array both give RecordNotObject with all fields empty.
    QTest::newRow("malformed") << QStringLiteral("{\"name\":\"x\"") << empty << Branding::Error::RecordNotObject;
    QTest::newRow("array") << QStringLiteral("[\"x\"]") << empty << Branding::Error::RecordNotObject;
    // An empty string counts as no record at all, an error distinct from a bad one.
    QTest::newRow("no record") << QString() << empty << Branding::Error::NoRecord;
    // Fields of the wrong JSON type read as empty without failing the record: numeric lang and
    // array exe become "", while name survives.
    QTest::newRow("numeric lang") << QStringLiteral("{\"lang\":1,\"name\":\"n\",\"exe\":[\"a\"]}")
                                  << QStringList{"", "n", "", "", "", ""} << Branding::Error::None;
    // Anyone who can write the user's registry can write the record: no parser sees depth or
    // size past any record's.
    QTest::newRow("nested past the bound")
        << (QStringLiteral("{\"name\":") + QString(100000, QLatin1Char('[')) + QString(100000, QLatin1Char(']')) + QStringLiteral("}"))
        << empty << Branding::Error::RecordNotObject;
    // A well-formed object of about 70000 characters is refused as RecordNotObject, the same as
    // malformed text.
    QTest::newRow("larger than any record") << (QStringLiteral("{\"name\":\"") + QString(70000, QLatin1Char('n')) + QStringLiteral("\"}"))
                                            << empty << Branding::Error::RecordNotObject;
}

void TestBranding::fromRegistryRecord()
{
    QFETCH(QString, info);
    QFETCH(QStringList, expected);
    QFETCH(Branding::Error, error);

    const Branding branding = Branding::fromRecord(info);
    QCOMPARE(values(branding), expected);
    QCOMPARE(branding.error, error);
    // chinese() is false only when lang is exactly "en_us", so rows with errors, whose lang is
    // empty, are Chinese.
    QCOMPARE(branding.chinese(), expected.last() != QStringLiteral("en_us"));
    // What the installer stores reads back the same.
    if (error == Branding::Error::None)
        QCOMPARE(values(Branding::fromRecord(XFunc::jsonToString(branding.record()))), expected);
}

void TestBranding::widgetTakesTheRecord()
{
    Sandbox sandbox;
    // No "TS.ini" is written; the folder above the version folder is "TesmarQLV", and the widget
    // reads that product's record.
    BaseWidget::setProgramDirForTesting(sandbox.path(QStringLiteral("programs/TesmarQLV/5.1.3.0.01234")));
    Sandbox::setRegistryValue(uninstallKey.arg(QStringLiteral("TesmarQLV")), QStringLiteral("installDir"),
                              QStringLiteral("D:\\Tesmar\\TesmarQLV\\5.1.3.0.01234"));
    Sandbox::setRegistryValue(settingsKey.arg(QStringLiteral("TesmarQLV")), QStringLiteral("info"),
                              QStringLiteral("{\"exe\":\"Tesmar.exe\",\"lang\":\"en_us\",\"name\":\"n\",\"third\":\"V\"}"));

    BaseWidget widget;
    // nameEN and mark, absent from the JSON, read as empty.
    QCOMPARE(values(widget.branding()), QStringList({"V", "n", "", "Tesmar.exe", "", "en_us"}));
    QCOMPARE(widget.exe, QStringLiteral("Tesmar.exe"));
    QCOMPARE(widget.third, QStringLiteral("V"));
    QCOMPARE(widget.installDir, QStringLiteral("D:\\Tesmar\\TesmarQLV\\5.1.3.0.01234"));
    // No "service.ini" exists, so no server address.
    QVERIFY(widget.bsServer.isEmpty());
    QVERIFY(!widget.isChinese());
}

void TestBranding::productKeyFromLocation_data()
{
    QTest::addColumn<QString>("programDir");
    QTest::addColumn<QString>("expectedKey");

    // Only a parent folder named exactly "TesmarQLV" selects that key; a lower-case name, the
    // partner folder or any other layout selects "TesmarKD".
    QTest::newRow("standard folder") << "programs/TesmarQLV/5.1.3.0.01234" << "TesmarQLV";
    QTest::newRow("lower-case folder") << "programs/tesmarqlv/5.1.3.0.01234" << "TesmarKD";
    QTest::newRow("partner folder") << "programs/TesmarKD/5.1.3.0.01234" << "TesmarKD";
    QTest::newRow("anywhere else") << "programs/Render" << "TesmarKD";
}

void TestBranding::productKeyFromLocation()
{
    QFETCH(QString, programDir);
    QFETCH(QString, expectedKey);

    Sandbox sandbox;
    BaseWidget::setProgramDirForTesting(sandbox.path(programDir));
    markSettingsKeys();
    // Each uninstall entry points at "C:\" plus its own key, so installDir shows which entry was
    // read.
    for (const QString &key : {QStringLiteral("TesmarQLV"), QStringLiteral("TesmarKD")})
        Sandbox::setRegistryValue(uninstallKey.arg(key), QStringLiteral("installDir"), QStringLiteral("C:\\") + key);

    BaseWidget widget;
    QCOMPARE(widget.installDir, QStringLiteral("C:\\") + expectedKey);
    QCOMPARE(openedProductKey(widget), expectedKey);
}

void TestBranding::serviceFile_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");

    // Every row expects an address only for a [server] section with a plain "bs" value.
    QTest::newRow("missing") << false << QByteArray() << QString();
    QTest::newRow("address") << true << QByteArray("[server]\nbs=http://127.0.0.1:9\n") << "http://127.0.0.1:9";
    QTest::newRow("no key") << true << QByteArray("[server]\nops=http://127.0.0.1:9\n") << QString();
    QTest::newRow("no section") << true << QByteArray("bs=http://127.0.0.1:9\n") << QString();
    // The length 12 is given so the leading NUL byte and those after it are kept.
    QTest::newRow("binary") << true << QByteArray("\x00\xff\xfe[server\n=\x01", 12) << QString();
    // Values QSettings would decode, written as @Variant or @ByteArray, read as no address.
    QTest::newRow("a serialized variant") << true << QByteArray("[server]\nbs=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x1\\0)\n")
                                          << QString();
    QTest::newRow("a byte array") << true << QByteArray("[server]\nbs=@ByteArray(http://127.0.0.1:9)\n") << QString();
}

void TestBranding::serviceFile()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);

    Sandbox sandbox;
    // A branding file is written so the widget has a product whatever the service file holds.
    sandbox.writeBranding({{"name", "n"}});
    if (present)
        sandbox.writeFile(QStringLiteral("program/service.ini"), content);
    else
        QFile::remove(sandbox.path(QStringLiteral("program/service.ini")));

    const BaseWidget widget;
    QCOMPARE(widget.bsServer, expected);
    // A bad or missing service file does not stop the branding from being read.
    QCOMPARE(widget.name, QStringLiteral("n"));
    if (present)
        QCOMPARE(fileBytes(sandbox.path(QStringLiteral("program/service.ini"))), content);
}

void TestBranding::damagedBrandingFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("asFolder");
    QTest::addColumn<Branding::Error>("error");

    QByteArray binary;
    // 4096 bytes stepping by 7 through the byte values (0, 7, 14, ... 252, 3, 10), so no "[info]"
    // header appears in it.
    for (int i = 0; i < 4096; ++i)
        binary += char(i * 7 % 256);
    QTest::newRow("binary") << binary << false << Branding::Error::NoInfoSection;
    QTest::newRow("empty") << QByteArray() << false << Branding::Error::NoInfoSection;
    QTest::newRow("no section") << QByteArray("exe=x.exe\nname=y\n") << false << Branding::Error::NoInfoSection;
    // A folder named "TS.ini" gives FileUnreadable rather than NoInfoSection.
    QTest::newRow("a folder named TS.ini") << QByteArray() << true << Branding::Error::FileUnreadable;
}

void TestBranding::serializedValues_data()
{
    QTest::addColumn<QByteArray>("line"); // put into "TS.ini" as it stands
    QTest::addColumn<QString>("section"); // where: "info" replaces the name there, else a section of its own
    QTest::addColumn<QString>("name");    // the name then read

    // QSettings hands a value that starts with "@Variant(" to QDataStream, which has crashed
    // on crafted bytes: such values are not read at all, wherever they are.
    const QByteArray variant = "@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x6QPoint\\0\\xff\\xff\\xff\\xff\\xff\\xff)";
    // An empty expected name means the line's value was refused; placed in another section or
    // before any, the Chinese name from [info] still reads.
    QTest::newRow("a variant as the name") << QByteArray("name=" + variant) << "info" << "";
    QTest::newRow("a variant in another section") << QByteArray("x=" + variant) << "other" << "泰斯玛";
    QTest::newRow("a variant before any section") << QByteArray("x=" + variant) << "" << "泰斯玛";
    QTest::newRow("quoted") << QByteArray("name=\"" + variant + "\"") << "info" << "";
    QTest::newRow("the @ as an escape") << QByteArray("name=\\x40Variant(\\0\\0\\0\\x2\\0\\0\\0\\x1)") << "info" << "";
    QTest::newRow("in a list") << QByteArray("name=a, " + variant) << "info" << "";
    QTest::newRow("a byte array") << QByteArray("name=@ByteArray(n)") << "info" << "";
    QTest::newRow("a rectangle") << QByteArray("name=@Rect(1 2 3 4)") << "info" << "";
    QTest::newRow("continued on the next line") << QByteArray("name=a, \\\n" + variant) << "info" << "";
    // A doubled leading @ reads as one literal @.
    QTest::newRow("an escaped @ is text") << QByteArray("name=@@home") << "info" << "@home";
    QTest::newRow("an @ inside is text") << QByteArray("name=qd@7") << "info" << "qd@7";
    // An @ produced by an octal or hex escape is refused the same as a literal one.
    QTest::newRow("the @ as an octal escape") << QByteArray("name=\\100Variant(\\0)") << "info" << "";
    QTest::newRow("the @ in an escape's low bits") << QByteArray("name=\\x10040Variant(\\0)") << "info" << "";
    QTest::newRow("other characters as escapes are text") << QByteArray("name=\\x6cf0\\x65af\\x739b") << "info" << "泰斯玛";
    QTest::newRow("a quoted text is text") << QByteArray("name=\"n, x\"") << "info" << "n, x";
}

// The values around a refused one are read as always.
void TestBranding::serializedValues()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, section);
    QFETCH(QString, name);

    Sandbox sandbox;
    // The default [info] keys, encoded in GB2312 so the Chinese name reads back right.
    QByteArray text = QTextCodec::codecForName("GB2312")->fromUnicode(QStringLiteral("exe=Tesmar.exe\nname=泰斯玛\nnameEN=Tesmar\n"));
    if (section == QLatin1String("info"))
        text = "[info]\nexe=Tesmar.exe\n" + line + "\nnameEN=Tesmar\n";
    else if (section.isEmpty())
        text = line + "\n[info]\n" + text;
    else
        text = "[info]\n" + text + "[" + section.toLatin1() + "]\n" + line + "\n";
    sandbox.writeFile(QStringLiteral("program/TS.ini"), text);
    const Branding branding = Branding::fromFile(sandbox.path(QStringLiteral("program/TS.ini")));
    QCOMPARE(branding.error, Branding::Error::None);
    QCOMPARE(branding.exe, QStringLiteral("Tesmar.exe"));
    QCOMPARE(branding.nameEN, QStringLiteral("Tesmar"));
    QCOMPARE(branding.name, name);
    // The line alone: its value is refused exactly when it is one QSettings would decode.
    QStringList refused;
    // Only the list of refused values is asked for here.
    IniText::read(line, nullptr, &refused);
    // Refused exactly when the expected name is empty or the line lies outside [info], where the
    // name comes from the default text.
    QCOMPARE(!refused.isEmpty(), name.isEmpty() || section != QLatin1String("info"));
}

void TestBranding::hostileValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("kept");

    // Both name fields get the same rows.
    const QStringList names = {"name", "nameEN"};
    for (const QString &key : names) {
        const QByteArray k = key.toLatin1();
        // addRow formats the key into each row name, so the rows of name and nameEN stay distinct.
        QTest::addRow("%s climbing", k.constData()) << key << "../../victim" << false;
        QTest::addRow("%s climbing with backslashes", k.constData()) << key << "..\\..\\victim" << false;
        QTest::addRow("%s with a separator", k.constData()) << key << "a/b" << false;
        QTest::addRow("%s with a drive", k.constData()) << key << "C:x" << false;
        QTest::addRow("%s with a control character", k.constData()) << key << QStringLiteral("a\u0001b") << false;
        // A value of only blanks, or a device name such as "CON", is refused like one with a path.
        QTest::addRow("%s only blanks", k.constData()) << key << "   " << false;
        QTest::addRow("%s a device", k.constData()) << key << "CON" << false;
        QTest::addRow("%s plain", k.constData()) << key << QStringLiteral("泰斯玛 Render 2") << true;
    }
    QTest::newRow("exe climbing") << "exe" << "../../other/evil.exe" << false;
    QTest::newRow("exe with a separator") << "exe" << "bin/Tesmar.exe" << false;
    QTest::newRow("exe with a drive") << "exe" << "C:Tesmar.exe" << false;
    // exe must name a program: ".dll" and a bare ".exe" are refused, while row "exe plain" shows
    // the extension is matched case-insensitively.
    QTest::newRow("exe not a program") << "exe" << "Tesmar.dll" << false;
    QTest::newRow("exe only the extension") << "exe" << ".exe" << false;
    QTest::newRow("exe plain") << "exe" << "Tesmar.EXE" << true;
    QTest::newRow("third with a separator") << "third" << "KD/Render" << false;
    QTest::newRow("third climbing") << "third" << ".." << false;
    // third allows no blanks, but underscore and hyphen are kept, as "Vantoo_2-x" shows.
    QTest::newRow("third with blanks") << "third" << "KD Render" << false;
    QTest::newRow("third a partner code") << "third" << "KDRender" << true;
    QTest::newRow("third another partner") << "third" << "Vantoo_2-x" << true;
}

// A value from "TS.ini" or the "info" record that would lead a folder, shortcut, autostart
// value or process name elsewhere is read as absent; the others are read as always.
void TestBranding::hostileValues()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, kept);

    // Valid base values; lang is left out, and insert below replaces the tested key.
    QMap<QString, QString> info = {{"exe", "Tesmar.exe"}, {"name", "n"}, {"nameEN", "N"}, {"third", ""}, {"mark", "m"}};
    info.insert(key, value);
    QJsonObject record;
    for (auto it = info.cbegin(); it != info.cend(); ++it)
        record.insert(it.key(), it.value());
    Sandbox sandbox;
    sandbox.writeBranding(info);
    // The same values are read both as "TS.ini" and as a record, so both sources must apply the
    // same checks.
    for (const Branding &branding : {Branding::fromFile(sandbox.path(QStringLiteral("program/TS.ini"))),
                                     Branding::fromRecord(XFunc::jsonToString(record))}) {
        const QMap<QString, QString> read = {{"exe", branding.exe}, {"name", branding.name}, {"nameEN", branding.nameEN},
                                             {"third", branding.third}, {"mark", branding.mark}};
        for (auto it = info.cbegin(); it != info.cend(); ++it)
            QCOMPARE(read.value(it.key()), it.key() == key && !kept ? QString() : it.value());
    }
}

void TestBranding::damagedBrandingFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, asFolder);
    QFETCH(Branding::Error, error);

    Sandbox sandbox;
    const QString file = sandbox.path(QStringLiteral("program/TS.ini"));
    if (asFolder)
        QVERIFY(QDir().mkpath(file));
    else
        sandbox.writeFile(QStringLiteral("program/TS.ini"), content);
    // The folder listing before reading, compared afterwards.
    const QStringList before = QDir(sandbox.programDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    const Branding branding = Branding::fromFile(file);
    QCOMPARE(branding.error, error);
    QCOMPARE(values(branding), sixEmpty());
    // With nothing read, productKey falls back to "TesmarQLV" and chinese() to true.
    QCOMPARE(branding.productKey(), QStringLiteral("TesmarQLV"));
    QVERIFY(branding.chinese());
    // Reading never writes: the file and the folder are as they were.
    QCOMPARE(QDir(sandbox.programDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    if (!asFolder)
        QCOMPARE(fileBytes(file), content);
}

void TestBranding::language_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("chinese");

    // Only the exact lower-case "en_us" is English; case variants, empty and "en" are Chinese.
    QTest::newRow("en_us") << "en_us" << false;
    QTest::newRow("EN_US") << "EN_US" << true;
    QTest::newRow("en_US") << "en_US" << true;
    QTest::newRow("zh_cn") << "zh_cn" << true;
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("en") << "en" << true;
}

void TestBranding::language()
{
    QFETCH(QString, lang);
    QFETCH(bool, chinese);

    Sandbox sandbox;
    sandbox.writeBranding({{"lang", lang}});
    // Decided when the window is made, and by start-up from the same files.
    BaseWidget widget;
    QCOMPARE(widget.chinese, chinese);
    // Session::load decides the same from the same files.
    QCOMPARE(Session::load(sandbox.programDir()).chinese, chinese);
    // Flipping the field shows that isChinese() derives the answer afresh and writes it back to
    // the field.
    widget.chinese = !chinese;
    QCOMPARE(widget.isChinese(), chinese);
    QCOMPARE(widget.chinese, chinese);
}

void TestBranding::iniThirdReadsAfresh()
{
    Sandbox sandbox;
    // With no "TS.ini" yet, iniThird is empty.
    QVERIFY(BaseWidget::iniThird().isEmpty());

    sandbox.writeBranding({{"third", "KDRender"}});
    BaseWidget widget;
    // Rewritten after the widget was built.
    sandbox.writeBranding({{"third", "Vantoo"}});
    // iniThird reads the file on each call, while widget.third keeps the value from construction.
    QCOMPARE(BaseWidget::iniThird(), QStringLiteral("Vantoo"));
    QCOMPARE(widget.third, QStringLiteral("KDRender"));
}

// Generates main(), which builds a QApplication and runs every slot of TestBranding.
QTEST_MAIN(TestBranding)
#include "tst_branding.moc"
