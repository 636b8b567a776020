#pragma once

#include "platform.h"

#include <QApplication>

#include <memory>

class QLocalServer;

// The application object of every program of the suite. The three programs share one lock, so at
// most one of them runs at a time; the one that holds it listens on a local endpoint where the
// others' refused starts knock.
class SingleApp : public QApplication
{
    Q_OBJECT
public:
    static const char *const endpointName;

    SingleApp(int &argc, char **argv);

    // True when another program of the suite already holds the lock; otherwise this process
    // takes it (or, when someone else made it first, runs without it) and false is returned.
    bool exist();

signals:
    // Emitted by the owner each time another program of the suite tried to start.
    void showUp();

private:
    std::shared_ptr<void> m_lock;
    QLocalServer *server = nullptr;
};
