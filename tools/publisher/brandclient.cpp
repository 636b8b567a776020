// brand-client ICON CLIENT: writes a partner's icon into a client executable as the installer
// and the updater would, so that the release engineer can sign the branded client. The
// installer and the updater leave a client that already carries those icons as it is.
#include "clienticon.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    QTextStream err(stderr);
    if (arguments.size() != 3) {
        err << "usage: brand-client ICON.ico CLIENT.exe\n";
        return 2;
    }
    if (!ClientIcon::change(arguments.at(1), arguments.at(2))) {
        err << "not branded (the icon holds no 32-bit image, or the client is not an executable this tool "
               "understands); the client is as it was: "
            << arguments.at(2) << "\n";
        return 1;
    }
    return 0;
}
