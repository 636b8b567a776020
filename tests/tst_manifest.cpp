// The application manifest that Windows reads when it starts each program.
#include <QXmlStreamReader>
#include <QtTest>

#include <windows.h>

class TestManifest : public QObject
{
    Q_OBJECT
private slots:
    void programsAskForAdministratorRights_data();
    void programsAskForAdministratorRights();
    void programsFollowTheScreenScale_data();
    void programsFollowTheScreenScale();
};

namespace {

// Loads the executable as a data file, so none of its code runs, and copies out the resource of
// type 24 (RT_MANIFEST) with id 1, the manifest Windows reads for an .exe. The result is empty if
// the file cannot be loaded or lacks that resource. The bytes are copied before FreeLibrary unmaps
// the module.
QByteArray manifestOf(const QString &program)
{
    const QString native = QDir::toNativeSeparators(QFileInfo(program).absoluteFilePath());
    HMODULE module = LoadLibraryExW(reinterpret_cast<LPCWSTR>(native.utf16()), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
        return QByteArray();
    QByteArray manifest;
    if (HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)))
        manifest = QByteArray(static_cast<const char *>(LockResource(LoadResource(module, resource))),
                              int(SizeofResource(module, resource)));
    FreeLibrary(module);
    return manifest;
}

// The text of every element of the manifest, by "namespace|name".
QMultiMap<QString, QString> elementsOf(const QByteArray &manifest)
{
    QMultiMap<QString, QString> elements;
    QXmlStreamReader reader(manifest);
    // Only start elements are recorded. Elements in the SMI settings namespaces keep their trimmed
    // text, and all others map to an empty string, which still lets their keys be counted.
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString uri = reader.namespaceUri().toString();
        const QString key = uri + QLatin1Char('|') + reader.name().toString();
        const bool setting = uri.startsWith(QLatin1String("http://schemas.microsoft.com/SMI/"));
        elements.insert(key, setting ? reader.readElementText().trimmed() : QString());
    }
    return elements;
}

} // namespace

void TestManifest::programsAskForAdministratorRights_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("install") << QStringLiteral(INSTALL_EXE);
    QTest::newRow("uninstall") << QStringLiteral(UNINSTALL_EXE);
    QTest::newRow("update") << QStringLiteral(UPDATE_EXE);
}

// Checks UAC elevation and the Common Controls 6 dependency as plain substrings, so a change in
// attribute order or spacing in the manifest breaks the match.
void TestManifest::programsAskForAdministratorRights()
{
    QFETCH(QString, program);
    const QString native = QDir::toNativeSeparators(QFileInfo(program).absoluteFilePath());
    HMODULE module = LoadLibraryExW(reinterpret_cast<LPCWSTR>(native.utf16()), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    QVERIFY2(module, qPrintable(native));
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    QVERIFY(resource);
    const QByteArray manifest(static_cast<const char *>(LockResource(LoadResource(module, resource))),
                              int(SizeofResource(module, resource)));
    FreeLibrary(module);

    QVERIFY(manifest.contains("requestedExecutionLevel level=\"requireAdministrator\""));
    QVERIFY(manifest.contains("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""));
}

void TestManifest::programsFollowTheScreenScale_data()
{
    // The same three program rows as the elevation test.
    programsAskForAdministratorRights_data();
}

// Qt scales each window for its own monitor; the manifest must say the same, or Windows
// stretches the bitmap of a window it thinks knows nothing of the scale.
void TestManifest::programsFollowTheScreenScale()
{
    QFETCH(QString, program);
    const QByteArray manifest = manifestOf(program);
    QVERIFY2(!manifest.isEmpty(), qPrintable(program));
    const QMultiMap<QString, QString> elements = elementsOf(manifest);
    const QString settings2016 = QStringLiteral("http://schemas.microsoft.com/SMI/2016/WindowsSettings|dpiAwareness");
    const QString settings2005 = QStringLiteral("http://schemas.microsoft.com/SMI/2005/WindowsSettings|dpiAware");
    // Each element must appear exactly once with exactly this text. The newer element names
    // PerMonitor as a fallback to PerMonitorV2, and "true/pm" is the older per-monitor form read
    // by Windows versions that ignore dpiAwareness.
    QCOMPARE(elements.values(settings2016), QStringList{QStringLiteral("PerMonitorV2, PerMonitor")});
    QCOMPARE(elements.values(settings2005), QStringList{QStringLiteral("true/pm")});
    // Both inside the asm.v3 application settings, where Windows looks for them.
    QCOMPARE(elements.count(QStringLiteral("urn:schemas-microsoft-com:asm.v3|windowsSettings")), 1);
}

QTEST_GUILESS_MAIN(TestManifest)
#include "tst_manifest.moc"
