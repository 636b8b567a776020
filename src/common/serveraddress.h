#pragma once

#include <QString>

// The addresses of the maker's servers that are not part of the branding: build defaults that
// "service.ini" beside the program may override (section "server", keys "ops" and "web"; base
// addresses without a trailing "/").
class ServerAddress
{
public:
    // The operations server, which receives the installation reports.
    static QString ops();
    // The product web server, which serves the update manifests and files.
    static QString web();

    // The certificate authorities that HTTPS answers are checked against: the system's own (on
    // Windows its root store; no certificate folder on the disk is read there) and, with
    // "server/ca" in "service.ini", those of the PEM file it names, for private deployments.
    // Applies to every request the program makes from now on. False, with the reason, when the
    // key names a file outside the program's folder, one that is not the administrators' where
    // only theirs count, or one that holds no certificate (its servers then fail as strangers do).
    static bool trustConfiguredCa(QString *error = nullptr);

    // The file "server/ca" names: a path relative to programDir that stays inside it, as the
    // system resolves it (links included). Empty, with the reason, for an absolute path, a drive,
    // one that climbs out, or a file that is not there.
    static QString caFile(const QString &programDir, const QString &value, QString *why = nullptr);
};
