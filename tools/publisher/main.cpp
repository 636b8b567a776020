// publish: turns a folder holding one version of the client into what the installer and the
// update server need. See Publisher and docs/releasing.md, "Publishing a version".
#include "publisher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <algorithm>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Publishes one version of the client: the installer's files.zip, "
                                                    "the version manifest and the update file store."));
    parser.addHelpOption();
    const QCommandLineOption source(QStringLiteral("source"), QStringLiteral("Folder holding the version."), QStringLiteral("DIR"));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Version number, e.g. 5.2.0.0."), QStringLiteral("V"));
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Output folder (packages/ and store/)."), QStringLiteral("DIR"));
    const QCommandLineOption prefix(QStringLiteral("prefix"), QStringLiteral("Address the update server answers at."), QStringLiteral("URL"));
    const QCommandLineOption note(QStringLiteral("note"), QStringLiteral("Release notes, text or HTML (repeatable)."), QStringLiteral("FILE"));
    const QCommandLineOption previous(QStringLiteral("previous"), QStringLiteral("Published version to compare with and make patches from (repeatable)."), QStringLiteral("V"));
    const QCommandLineOption signKey(QStringLiteral("sign-key"),
                                     QStringLiteral("Ed25519 private key (PEM) that signs the release."), QStringLiteral("PEM"));
    const QCommandLineOption bundle(QStringLiteral("bundle"),
                                    QStringLiteral("A download folder (the installer and the files beside it) to make a single-file "
                                                   "installer of (repeatable: one per brand)."),
                                    QStringLiteral("DIR"));
    const QCommandLineOption signCommand(QStringLiteral("sign-command"),
                                         QStringLiteral("Command that signs a file in place, given as its last argument; "
                                                        "run on every single-file installer before it is hashed."),
                                         QStringLiteral("COMMAND"));
    const QCommandLineOption winget(QStringLiteral("winget"),
                                    QStringLiteral("Write the Windows package manager's manifests of the single-file installers "
                                                   "under this identifier."),
                                    QStringLiteral("IDENTIFIER"));
    parser.addOptions({source, version, out, prefix, note, previous, signKey, bundle, signCommand, winget});
    parser.process(app);

    QTextStream err(stderr);
    QTextStream std(stdout);
    for (const QCommandLineOption &required : {source, version, out, prefix}) {
        if (!parser.isSet(required)) {
            err << "publish: --" << required.names().first() << " is required\n";
            return 2;
        }
    }
    QStringList notes;
    for (const QString &file : parser.values(note)) {
        QFile text(file);
        if (!text.open(QIODevice::ReadOnly)) {
            err << "publish: cannot read " << file << "\n";
            return 1;
        }
        notes.append(QString::fromUtf8(text.readAll()));
    }
    QByteArray key;
    if (parser.isSet(signKey)) {
        QFile pem(parser.value(signKey));
        if (!pem.open(QIODevice::ReadOnly)) {
            err << "publish: cannot read " << parser.value(signKey) << "\n";
            return 1;
        }
        key = pem.readAll();
    }
    QString address = parser.value(prefix);
    if (!address.endsWith(QLatin1Char('/')))
        address += QLatin1Char('/');

    const QString outDir = QDir(parser.value(out)).absolutePath();
    QList<Publisher::File> files;
    QString error;
    const QStringList earlier = parser.values(previous);
    Publisher::Bundles bundles;
    for (const QString &folder : parser.values(bundle))
        bundles.folders.append(QDir(folder).absolutePath());
    bundles.signCommand = parser.value(signCommand);
    bundles.wingetIdentifier = parser.value(winget);
    if (!bundles.wingetIdentifier.isEmpty() && bundles.folders.isEmpty()) {
        err << "publish: --winget describes single-file installers: give their download folders with --bundle\n";
        return 2;
    }
    QStringList made;
    if (!Publisher::publish(QDir(parser.value(source)).absolutePath(), parser.value(version), outDir, address, notes,
                            &files, &error, key, earlier, bundles, &made)) {
        err << "publish: " << error << "\n";
        return 1;
    }
    qint64 total = 0;
    for (const Publisher::File &file : qAsConst(files))
        total += file.size;
    std << "published " << parser.value(version) << ": " << files.size() << " files, " << total << " bytes"
        << (key.isEmpty() ? "" : ", signed") << "\n";
    for (const QString &path : qAsConst(made))
        std << "  " << path << "\n";

    for (const QString &before : earlier) {
        const QMap<QString, QString> hashes =
            Publisher::publishedHashes(outDir + QStringLiteral("/store/") + before + QStringLiteral("/version.xml"));
        int changed = 0;
        qint64 whole = 0;
        qint64 download = 0;
        for (const Publisher::File &file : qAsConst(files)) {
            const QString base = hashes.value(file.relative);
            if (base == file.hash)
                continue;
            qint64 bytes = file.size;
            for (const Publisher::Patch &patch : file.patches) {
                if (patch.base == base)
                    bytes = std::min(bytes, patch.size);
            }
            std << (base.isEmpty() ? "  new     " : "  changed ") << file.relative << " (" << file.size << " bytes"
                << (bytes < file.size ? QStringLiteral(", patch %1 bytes").arg(bytes) : QString()) << ")\n";
            ++changed;
            whole += file.size;
            download += bytes;
        }
        std << "an update from " << before << " downloads " << changed << " of " << files.size() << " files, " << download
            << " bytes (" << whole << " whole); the rest is copied from the installation\n";
    }
    return 0;
}
