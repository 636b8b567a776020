#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// The file request of the update protocol: one GET whose body goes to a file as it arrives. It
// waits in an event loop of its own, and ends as failed when the answer stalls longer than the
// time limit, when the file cannot be written (the request is aborted at once), when abort() is
// called, or when its wait is interrupted (the thread is asked to quit).
class FileRequest : public QObject
{
    Q_OBJECT
public:
    // timeoutMs: how long the answer may send nothing before the request fails.
    FileRequest(QNetworkAccessManager &http, int timeoutMs, QObject *parent = nullptr);

    // Downloads address into target, creating its folder. The body is written while it arrives,
    // so memory does not grow with the file; an error answer's body is not content and is not
    // written. What was written before a failure stays. False on any network, HTTP, write or
    // time failure, with the reason in errorText.
    bool fetch(const QString &address, const QString &target, QString *errorText = nullptr);

    // The same with a request of its own and the default time limit.
    static bool fetch(QNetworkAccessManager &http, const QString &address, const QString &target,
                      QString *errorText = nullptr);

    // The default time limit: a minute without a byte.
    static constexpr int defaultTimeoutMs = 60000;

public slots:
    // Ends the running fetch, if any, as failed.
    void abort();

private:
    QNetworkAccessManager &m_http;
    int m_timeoutMs;
    QPointer<QNetworkReply> m_reply;
    bool m_aborted = false;
};
