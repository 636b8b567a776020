// Runs one piece of the updater for the benchmark script beside this file:
//   update_driver hash FILE                          prints the content hash of FILE (SHA-1)
//   update_driver hash-signed FILE                   prints SHA-1 and SHA-256, read once, as for
//                                                    a signed release
//   update_driver fetch ADDRESS TARGET               the file request into TARGET
//   update_driver update WEB VERSION CURRENT NEW [CA [CONNECTIONS]]
//                                                    one update attempt against the web server WEB,
//                                                    trusting the authority CA (PEM) for HTTPS ("-"
//                                                    for none), with update/connections set
//   update_driver patch OLD NEW PATCH                the patch from OLD to NEW, as the publisher
//                                                    makes it; exit code 3 when it is not smaller
// Exit code 0 on success, 1 on failure, 2 on wrong use.
#include "binarypatch.h"
#include "filedigest.h"
#include "programfolder.h"
#include "serveraddress.h"
#include "updatework.h"
#include "webclient.h"
#include "webrequest.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>

namespace {
int usage()
{
    std::fprintf(stderr, "usage: update_driver hash FILE | hash-signed FILE | fetch ADDRESS TARGET | "
                         "update WEB VERSION CURRENT NEW [CA [CONNECTIONS]] | patch OLD NEW PATCH [LEVEL] | "
                         "apply OLD PATCH RESULT\n");
    return 2;
}

int runUpdate(QCoreApplication &app, const QStringList &args)
{
    // The worker asks service.ini beside the program for the web server.
    QTemporaryDir programDir;
    QSettings service(programDir.path() + QStringLiteral("/service.ini"), QSettings::IniFormat);
    service.setValue(QStringLiteral("server/web"), args.at(2));
    // The authority goes beside the program, the only place "server/ca" is read from.
    if (args.size() >= 7 && args.at(6) != QLatin1String("-")) {
        QFile::copy(args.at(6), programDir.path() + QStringLiteral("/ca.pem"));
        service.setValue(QStringLiteral("server/ca"), QStringLiteral("ca.pem"));
    }
    if (args.size() == 8)
        service.setValue(QStringLiteral("update/connections"), args.at(7));
    service.sync();
    ProgramFolder::setForTesting(programDir.path());
    if (!ServerAddress::trustConfiguredCa()) {
        std::fprintf(stderr, "no certificate in %s\n", qPrintable(args.at(6)));
        return 1;
    }
    QThread thread;
    auto work = std::make_unique<UpdateWork>(UpdateWork::setupFor(args.at(3), args.at(4), args.at(5)));
    int result = 1;
    QObject::connect(work.get(), &UpdateWork::pro, &app, [&](int pro) {
        if (pro == 100) {
            result = 0;
            app.quit();
        }
    }, Qt::QueuedConnection);
    QObject::connect(work.get(), &UpdateWork::error, &app, [&](int err) {
        std::fprintf(stderr, "update failed: %d\n", err);
        app.quit();
    }, Qt::QueuedConnection);
    work->moveToThread(&thread);
    thread.start();
    QMetaObject::invokeMethod(work.get(), &UpdateWork::start, Qt::QueuedConnection);
    app.exec();
    // The worker is destroyed here, after its thread has ended.
    thread.quit();
    thread.wait();
    return result;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("hash") && args.size() == 3) {
        const QString hash = UpdateWork::hashFile(args.at(2));
        std::printf("%s\n", qPrintable(hash));
        return hash.isEmpty() ? 1 : 0;
    }
    if (mode == QLatin1String("hash-signed") && args.size() == 3) {
        const FileDigest::Result digest = FileDigest::of(args.at(2));
        std::printf("%s %s\n", qPrintable(digest.sha1), qPrintable(digest.sha256));
        return digest.ok ? 0 : 1;
    }
    if (mode == QLatin1String("fetch") && args.size() == 4) {
        // One file request as the updater makes it, waited for.
        WebClient::Setup setup;
        setup.program = QStringLiteral("update");
        WebClient client(setup);
        WebRequest request(client);
        bool ok = false;
        WebFailure failure;
        QObject::connect(&request, &WebRequest::finished, &app, [&](bool done, const WebFailure &why) {
            ok = done;
            failure = why;
            app.quit();
        });
        WebRequest::Spec spec;
        spec.url = QUrl(args.at(2), QUrl::TolerantMode);
        spec.target = args.at(3);
        request.start(spec);
        app.exec();
        if (ok)
            return 0;
        std::fprintf(stderr, "%s\n", qPrintable(failure.logText()));
        return 1;
    }
    if (mode == QLatin1String("update") && args.size() >= 6 && args.size() <= 8)
        return runUpdate(app, args);
    if (mode == QLatin1String("patch") && (args.size() == 5 || args.size() == 6)) {
        QString reason;
        const int level = args.size() == 6 ? args.at(5).toInt() : 19;
        if (!BinaryPatch::create(args.at(2), args.at(3), args.at(4), &reason, level)) {
            std::fprintf(stderr, "%s\n", qPrintable(reason));
            return 1;
        }
        if (QFileInfo(args.at(4)).size() < QFileInfo(args.at(3)).size())
            return 0;
        QFile::remove(args.at(4));
        return 3;
    }
    if (mode == QLatin1String("apply") && args.size() == 5) {
        QString reason;
        if (BinaryPatch::apply(args.at(2), args.at(3), args.at(4), &reason))
            return 0;
        std::fprintf(stderr, "%s\n", qPrintable(reason));
        return 1;
    }
    return usage();
}
