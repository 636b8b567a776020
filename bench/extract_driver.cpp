// Unpacks ARCHIVE into TARGET with the installer's extraction routine, with THREADS threads
// (default: one per processor), and prints how many entries it reported. Exit code 1 when the
// routine failed.
#include "extraction.h"

#include <QCoreApplication>
#include <QObject>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool numeric = true;
    const int threads = args.size() == 4 ? args.at(3).toInt(&numeric) : 0;
    if (args.size() < 3 || args.size() > 4 || !numeric || threads < 0) {
        std::fprintf(stderr, "usage: extract_driver ARCHIVE TARGET [THREADS]\n");
        return 2;
    }
    QObject progress;
    int notifications = 0;
    QObject::connect(&progress, &QObject::objectNameChanged, [&notifications] { ++notifications; });
    // As the tools it is compared with: nothing flushed (the install's row measures that).
    const QStringList files = Extraction::extract(args.at(1), args.at(2), &progress, threads, Extraction::Flush::Later).files;
    std::printf("%d entries, %d notifications\n", int(files.size()), notifications);
    return files.isEmpty() ? 1 : 0;
}
