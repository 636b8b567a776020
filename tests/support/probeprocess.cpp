#include "probeprocess.h"

#include "platform.h"
#include "sandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

ProbeProcess::ProbeProcess(const Sandbox &sandbox, const QString &imageName, const QString &folder)
    : m_imageName(imageName)
{
    if (m_imageName.isEmpty()) {
        m_imageName = QStringLiteral("qlvprobe%1x%2.exe")
                          .arg(QCoreApplication::applicationPid())
                          .arg(QRandomGenerator::global()->bounded(1000000));
    }
    const QString into = folder.isEmpty() ? sandbox.path(QStringLiteral("probes/%1").arg(QRandomGenerator::global()->bounded(1000000)))
                                          : folder;
    QDir().mkpath(into);
    const QString copy = into + QLatin1Char('/') + m_imageName;
    if (!QFile::copy(QStringLiteral(SLEEPER_EXE), copy))
        return;
    m_process.start(copy, {QStringLiteral("300")});
    if (!m_process.waitForStarted(10000))
        return;
    // Under wine a process is listed by its image name only once its start-up is done, which
    // can be after it counts as started here: a test must find the process it started.
    for (int attempt = 0; attempt < 100 && !m_started; ++attempt) {
        m_started = Platform::processListing(m_imageName).contains(m_imageName.toUtf8());
        if (!m_started)
            QThread::msleep(100);
    }
}

ProbeProcess::~ProbeProcess()
{
    m_process.kill();
    m_process.waitForFinished(10000);
}

bool ProbeProcess::isStarted() const
{
    return m_started;
}

QString ProbeProcess::imageName() const
{
    return m_imageName;
}

QProcess &ProbeProcess::process()
{
    return m_process;
}
