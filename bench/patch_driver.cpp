// The publisher's patch makers for bench/patch:
//   patch_driver delta OLD NEW PATCH [LEVEL]  the delta (approximate matches) from OLD to NEW,
//                                        its streams at LEVEL (by default the publisher's, 19)
//   patch_driver zstd OLD NEW PATCH [LEVEL]  the zstd patch at LEVEL, by default the publisher's
//                                        choice (the smallest of BinaryPatch::triedLevels)
// Exit 0 when the patch is smaller than NEW, 3 when it is not (then it is removed), 1 on failure.
// Applying is update_driver's "apply", which takes either kind.
#include "binarypatch.h"
#include "deltamaker.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5 || (args.at(1) != QLatin1String("delta") && args.at(1) != QLatin1String("zstd"))) {
        std::fprintf(stderr, "usage: patch_driver delta OLD NEW PATCH [LEVEL] | zstd OLD NEW PATCH [LEVEL]\n");
        return 2;
    }
    QString reason;
    const bool made = args.at(1) == QLatin1String("delta")
        ? DeltaMaker::create(args.at(2), args.at(3), args.at(4), &reason, args.size() > 5 ? args.at(5).toInt() : 19)
        : BinaryPatch::create(args.at(2), args.at(3), args.at(4), &reason,
                              args.size() > 5 ? args.at(5).toInt() : BinaryPatch::bestOfLevels);
    if (!made) {
        std::fprintf(stderr, "%s\n", qPrintable(reason));
        return 1;
    }
    if (QFileInfo(args.at(4)).size() < QFileInfo(args.at(3)).size())
        return 0;
    QFile::remove(args.at(4));
    return 3;
}
