// Makes a single-file installer as the publisher does, from an installer, a package and the files
// to carry beside it: bundle_driver INSTALLER PACKAGE OUT VERSION [SIDE-FILE...]. Exit code 1
// with the reason when it cannot.
#include "bundlewriter.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: bundle_driver INSTALLER PACKAGE OUT VERSION [SIDE-FILE...]\n");
        return 2;
    }
    BundleWriter::Input input;
    input.installer = args.at(1);
    input.package = args.at(2);
    input.version = args.at(4);
    for (const QString &side : args.mid(5))
        input.sideFiles.append({QFileInfo(side).fileName(), side});
    QString error;
    if (!BundleWriter::write(input, args.at(3), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
