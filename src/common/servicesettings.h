#pragma once

#include <QString>

// "service.ini" beside the program, read once: the maker's servers (build defaults that the
// file may override, base addresses without a trailing "/") and the updater's settings.
class ServiceSettings
{
public:
    QString ops; // "server/ops": the operations server, which receives the installation reports
    QString web; // "server/web": the product web server (update manifests and files)
    QString bs; // "server/bs": the reason list and the survey answers; empty when not set
    QString ca; // "server/ca": extra certificate authorities, as written
    // "update/timeout" in seconds (1 to 3600), as milliseconds; otherwise a minute.
    int updateTimeoutMs = 60000;
    // "update/connections" (1 to 16); otherwise 4.
    int updateConnections = 4;
    // "proxy/url": the proxy for every request ("http://host:port"), or "direct" for none;
    // empty: the system's proxies. For administrators of runs that have none (SYSTEM).
    QString proxy;
    // "network/tries" (1 to 5): how often a request that failed for a passing reason is tried,
    // the first time included; otherwise 5. 1 tries once, as before retries existed.
    int networkTries = 5;

    // The file in programDir; defaults where it or a key is missing or out of range.
    static ServiceSettings read(const QString &programDir);
};
