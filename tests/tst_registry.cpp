// The registry key handles every program opens: groups, values seen through other handles,
// removal of a whole sub-tree; changes that are checked as a whole and taken back.
#include "faults.h"
#include "inifile.h"
#include "platform.h"
#include "registryedit.h"
#include "sandbox.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {
const QString company = QStringLiteral("HKEY_CURRENT_USER\\Software\\Havrel");

std::unique_ptr<QSettings> key(const QString &path)
{
    return std::unique_ptr<QSettings>(Platform::openKey(path, nullptr));
}

bool onWindows()
{
    return QSysInfo::productType() == QLatin1String("windows");
}
} // namespace

class TestRegistry : public QObject
{
    Q_OBJECT
private slots:
    void groupPathsAndKeyPathsMeet();
    void groupsOnAHandle();
    void removeWholeSubTree();
    void hivesAreSeparate();
    void letterCaseOfKeyNames();
    void editRefusesAnEmptyName();
    void editUndoPutsBackWhatWasThere();
    void editCommitSeesARefusal();
    void serializedValuesInTheStandIn();
    void oversizedHiveIsSetAside();
};

// Off Windows the registry is a file in the user's folder: a value written there by hand that
// QSettings would decode as serialized data is taken out before it is read; the rest stays, and
// what the suite writes (text starting with "@" included) reads back as written.
void TestRegistry::serializedValuesInTheStandIn()
{
    if (onWindows())
        QSKIP("the Windows registry stores values, not text to decode");
    Sandbox sandbox;
    // The suite's own text that starts with "@", as QSettings writes it, and a hand-written variant.
    const QString hive = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Havrel/registry/HKEY_CURRENT_USER.ini");
    QVERIFY(QDir().mkpath(QFileInfo(hive).absolutePath()));
    QFile file(hive);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Software]\n"
               "Havrel\\TesmarQLV\\Settings\\Language=@@en_us\n"
               "Havrel\\TesmarQLV\\Settings\\info=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x6QPoint\\0\\xff\\xff)\n"
               "Havrel\\TesmarQLV\\Settings\\mark=qd-7\n");
    file.close();
    const auto settings = key(company + QStringLiteral("\\TesmarQLV\\Settings"));
    QVERIFY(!settings->contains(QStringLiteral("info")));
    QCOMPARE(settings->value(QStringLiteral("mark")).toString(), QStringLiteral("qd-7"));
    QCOMPARE(settings->value(QStringLiteral("Language")).toString(), QStringLiteral("@en_us"));
    QVERIFY(!fileBytes(hive).contains("@Variant"));
}

// A hive file larger than the reader takes is not read, and not replaced either by the next
// write through a handle: it is set aside beside the hive, which starts empty.
void TestRegistry::oversizedHiveIsSetAside()
{
    if (onWindows())
        QSKIP("the Windows registry has no hive files");
    Sandbox sandbox;
    const QString hive = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Havrel/registry/HKEY_CURRENT_USER.ini");
    QVERIFY(QDir().mkpath(QFileInfo(hive).absolutePath()));
    QByteArray text = "[Software]\nHavrel\\TesmarQLV\\Settings\\mark=qd-7\n";
    text += QByteArray(int(IniFile::maxSize) + 1 - text.size(), '\n');
    QFile file(hive);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text), qint64(text.size()));
    file.close();

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("HKEY_CURRENT_USER.ini larger than \\d+ bytes: set aside as")));
    const auto settings = key(company + QStringLiteral("\\TesmarQLV\\Settings"));
    QCOMPARE(settings->status(), QSettings::NoError);
    QVERIFY(!settings->contains(QStringLiteral("mark")));
    RegistryEdit edit(settings.get());
    edit.setValue(QStringLiteral("Language"), QStringLiteral("en_us"));
    QVERIFY(edit.commit());
    QCOMPARE(key(company + QStringLiteral("\\TesmarQLV\\Settings"))->value(QStringLiteral("Language")).toString(), QStringLiteral("en_us"));
    QCOMPARE(fileBytes(hive + QStringLiteral(".oversized")), text);
    QVERIFY(QFileInfo(hive).size() < 1024);
}

void TestRegistry::groupPathsAndKeyPathsMeet()
{
    Sandbox sandbox;
    // A value addressed as group path + name through the company key is the value of the full key.
    key(company)->setValue(QStringLiteral("tesmartools/Settings/InstallDir"), QStringLiteral("C:\\Tools\\渲染"));
    QCOMPARE(key(company + QStringLiteral("\\tesmartools\\Settings"))->value(QStringLiteral("InstallDir")).toString(),
             QStringLiteral("C:\\Tools\\渲染"));

    key(company + QStringLiteral("\\TesmarQLV\\Settings"))->setValue(QStringLiteral("Language"), QStringLiteral("en_us"));
    QCOMPARE(key(company)->value(QStringLiteral("TesmarQLV/Settings/Language")).toString(), QStringLiteral("en_us"));
}

void TestRegistry::groupsOnAHandle()
{
    Sandbox sandbox;
    const QString uninstall = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
    auto handle = key(uninstall);
    handle->beginGroup(QStringLiteral("TesmarQLV"));
    handle->setValue(QStringLiteral("installDir"), QStringLiteral("C:\\P\\TesmarQLV\\5.1.3.0.01234"));
    handle->setValue(QStringLiteral("DisplayVersion"), QStringLiteral("5.1.3.0"));
    handle->endGroup();
    handle->sync();

    // Another handle, opened on the sub-key itself, sees the same values at once.
    auto entry = key(uninstall + QStringLiteral("\\TesmarQLV"));
    QCOMPARE(entry->value(QStringLiteral("installDir")).toString(), QStringLiteral("C:\\P\\TesmarQLV\\5.1.3.0.01234"));
    QVERIFY(handle->childGroups().contains(QStringLiteral("TesmarQLV")));
    QCOMPARE(handle->value(QStringLiteral("TesmarQLV/DisplayVersion")).toString(), QStringLiteral("5.1.3.0"));

    handle->remove(QStringLiteral("TesmarQLV/DisplayVersion"));
    QVERIFY(!entry->contains(QStringLiteral("DisplayVersion")));
    QVERIFY(entry->contains(QStringLiteral("installDir")));
}

void TestRegistry::removeWholeSubTree()
{
    Sandbox sandbox;
    auto root = key(company);
    root->setValue(QStringLiteral("TesmarQLV/Settings/info"), QStringLiteral("{}"));
    root->setValue(QStringLiteral("TesmarQLV/Settings/Deeper/More/value"), QStringLiteral("x"));
    root->setValue(QStringLiteral("TesmarQLV/top"), QStringLiteral("y"));
    root->setValue(QStringLiteral("TesmarKD/Settings/info"), QStringLiteral("{}"));

    root->remove(QStringLiteral("TesmarQLV"));
    root->sync();

    QVERIFY(!root->childGroups().contains(QStringLiteral("TesmarQLV")));
    QVERIFY(!key(company + QStringLiteral("\\TesmarQLV\\Settings\\Deeper\\More"))->contains(QStringLiteral("value")));
    QVERIFY(key(company + QStringLiteral("\\TesmarQLV\\Settings"))->allKeys().isEmpty());
    QCOMPARE(key(company + QStringLiteral("\\TesmarKD\\Settings"))->value(QStringLiteral("info")).toString(),
             QStringLiteral("{}"));
}

void TestRegistry::hivesAreSeparate()
{
    Sandbox sandbox;
    key(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\HavrelTest"))->setValue(QStringLiteral("v"), QStringLiteral("user"));
    key(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\HavrelTest"))->setValue(QStringLiteral("v"), QStringLiteral("machine"));
    QCOMPARE(key(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\HavrelTest"))->value(QStringLiteral("v")).toString(),
             QStringLiteral("user"));
    QCOMPARE(key(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\HavrelTest"))->value(QStringLiteral("v")).toString(),
             QStringLiteral("machine"));
    key(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\HavrelTest"))->remove(QString());
}

void TestRegistry::letterCaseOfKeyNames()
{
    // The Windows registry ignores the letter case of key names; the INI files that stand in for
    // it elsewhere do not. The suite always spells a key the same way, so it never relies on either.
    Sandbox sandbox;
    key(company + QStringLiteral("\\TesmarQLV\\Settings"))->setValue(QStringLiteral("InstallDir"), QStringLiteral("D"));
    const QString seen = key(company + QStringLiteral("\\tesmarqlv\\settings"))->value(QStringLiteral("InstallDir")).toString();
    QCOMPARE(seen, onWindows() ? QStringLiteral("D") : QString());
}

void TestRegistry::editRefusesAnEmptyName()
{
    Sandbox sandbox;
    const QString run = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    key(run)->setValue(QStringLiteral("Other.exe"), QStringLiteral("another program"));
    key(run)->setValue(QStringLiteral("Tesmar.exe"), QStringLiteral("ours"));
    auto handle = key(run);
    RegistryEdit edit(handle.get());
    // On a settings handle an empty name stands for the whole key.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^refused: removing an empty name")));
    QVERIFY(!edit.remove(QString()));
    QVERIFY(edit.commit());
    QCOMPARE(key(run)->value(QStringLiteral("Other.exe")).toString(), QStringLiteral("another program"));
    QCOMPARE(key(run)->value(QStringLiteral("Tesmar.exe")).toString(), QStringLiteral("ours"));
    key(run)->remove(QStringLiteral("Other.exe"));
}

void TestRegistry::editUndoPutsBackWhatWasThere()
{
    Sandbox sandbox;
    auto root = key(company);
    root->setValue(QStringLiteral("TesmarQLV/Settings/InstallDir"), QStringLiteral("C:\\old"));
    root->setValue(QStringLiteral("TesmarQLV/Settings/Deeper/value"), QStringLiteral("kept"));
    root->setValue(QStringLiteral("TesmarKD/Settings/info"), QStringLiteral("{}"));
    root->sync();

    RegistryEdit edit(root.get());
    edit.setValue(QStringLiteral("TesmarQLV/Settings/InstallDir"), QStringLiteral("C:\\new"));
    edit.setValue(QStringLiteral("TesmarQLV/Settings/Added"), QStringLiteral("new"));
    edit.setValue(QStringLiteral("tesmartools/Settings/InstallDir"), QStringLiteral("C:\\tools"));
    QVERIFY(edit.remove(QStringLiteral("TesmarKD")));
    QVERIFY(edit.commit());
    QCOMPARE(key(company)->value(QStringLiteral("TesmarQLV/Settings/InstallDir")).toString(), QStringLiteral("C:\\new"));
    QVERIFY(!key(company)->contains(QStringLiteral("TesmarKD/Settings/info")));

    QVERIFY(edit.undo());
    auto after = key(company);
    QCOMPARE(after->value(QStringLiteral("TesmarQLV/Settings/InstallDir")).toString(), QStringLiteral("C:\\old"));
    QCOMPARE(after->value(QStringLiteral("TesmarQLV/Settings/Deeper/value")).toString(), QStringLiteral("kept"));
    QVERIFY(!after->contains(QStringLiteral("TesmarQLV/Settings/Added")));
    QCOMPARE(after->value(QStringLiteral("TesmarKD/Settings/info")).toString(), QStringLiteral("{}"));
    // A key that was not there before is not there after.
    QVERIFY(!after->childGroups().contains(QStringLiteral("tesmartools")));
}

void TestRegistry::editCommitSeesARefusal()
{
    Sandbox sandbox;
    key(company)->setValue(QStringLiteral("TesmarQLV/Settings/InstallDir"), QStringLiteral("C:\\old"));
    QString why;
    if (!Faults::refuseRegistryWrites(QStringLiteral("HKEY_CURRENT_USER"), &why))
        QSKIP(qPrintable(why));
    auto handle = key(company);
    RegistryEdit edit(handle.get());
    edit.setValue(QStringLiteral("TesmarQLV/Settings/InstallDir"), QStringLiteral("C:\\new"));
    QString error;
    QVERIFY(!edit.commit(&error));
    QCOMPARE(error, QStringLiteral("access denied"));
    // The registry refuses taking it back as well, and says so.
    QVERIFY(!edit.undo());
}

QTEST_MAIN(TestRegistry)
#include "tst_registry.moc"
