#pragma once

#include <QString>
#include <QUrl>

class WebClient;
class WebRequest;

// The report that tells the operations server through which channel (the brand mark) and on
// which machine (network adapter, processor) the client was installed. Sent and forgotten: the
// installation does not depend on it, so it is tried twice at most and a web page answering it
// counts as delivered (nothing is read from the answer).
class InstallReport
{
public:
    // Of the report's request, the first included: an unattended installation waits for it.
    static constexpr int tries = 2;

    // Posts the report to server with an empty body through client; the request is a child of
    // the client and deletes itself once it has finished. Returns the request.
    static WebRequest *send(WebClient &client, const QString &server, const QString &mark);

    // Posts an empty body to url through client and returns the request (a child of the client,
    // deleted once it has finished).
    static WebRequest *post(WebClient &client, const QUrl &url);

    // The report's address: the server, the path and the query items mark, macAddr, cpu.
    static QUrl address(const QString &server, const QString &mark, const QString &macAddress, const QString &cpuName);
};
