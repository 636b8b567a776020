#include "singleapp.h"

#include "logging.h"

#include <QLocalServer>

const char *const SingleApp::endpointName = "qelvora_install";

SingleApp::SingleApp(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool SingleApp::exist()
{
    const QString name = QString::fromLatin1(endpointName);
    // The lock decides, not the endpoint: anyone may make a pipe or a socket of that name first,
    // and a program of the suite must neither stop for it nor talk to it as the administrator.
    Platform::InstanceClaim claim = Platform::InstanceClaim::Unprotected;
    m_lock = Platform::claimInstance(name, &claim);
    if (claim == Platform::InstanceClaim::Taken) {
        qCDebug(lcProcess) << "server exist";
        Platform::pokeInstance(name);
        return true;
    }
    server = new QLocalServer(this);
    const QString endpoint = Platform::instanceEndpoint(name);
    if (!endpoint.isEmpty()) {
        // An owner that ended without cleaning up leaves its endpoint behind (a socket file on Unix).
        QLocalServer::removeServer(endpoint);
        server->listen(endpoint);
    }
    connect(server, &QLocalServer::newConnection, this, &SingleApp::showUp);
    return false;
}
