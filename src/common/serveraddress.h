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

    // The certificate authorities that HTTPS answers are checked against: the system's, and the
    // ones of the PEM file that "server/ca" of "service.ini" names (relative to the program's
    // folder, or absolute), for private deployments. Applies to every request the program makes
    // from now on; without the key, the system's only. False, with the reason, when the key names
    // a file that holds no certificate (its servers then fail as strangers do).
    static bool trustConfiguredCa(QString *error = nullptr);
};
