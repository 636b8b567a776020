#pragma once

#include "manifest.h"
#include "webfailure.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class WebClient;
class WebRequest;

// Fetches a release's manifest and, where release keys are built in, its signature, and checks
// the signature over the bytes as they came. Each request goes through the run's WebClient
// (retried when the failure passes, bounded in time and in size; redirects followed as far as
// the client allows); only a 2xx answer counts, and a web page is no manifest.
class ReleaseFetch : public QObject
{
    Q_OBJECT
public:
    struct Setup
    {
        QString webServer;
        QString version;
        // The manifest's connection may be HTTP/2, for the files to share it.
        bool http2 = false;
        // The signature is fetched and checked against the built-in keys.
        bool signedRelease = false;
    };

    ReleaseFetch(WebClient &client, const Setup &setup, QObject *parent = nullptr);

    void start();
    // Ends the running request; nothing is reported after it.
    void cancel();

    // Parses the manifest; for a signed release it must be of the version asked for and name the
    // SHA-256 of every file. False (logged) when it is not taken.
    static bool accept(const QByteArray &bytes, const QString &version, bool signedRelease, Manifest *manifest);

signals:
    // The manifest's bytes, trusted as far as this build can tell; http2: the server spoke it.
    void fetched(const QByteArray &manifest, bool http2);
    // A request failed (failure says why; none when the signature is not of a trusted key).
    void failed(const WebFailure &failure);

private:
    void request(const QString &address, qint64 maxSize, void (ReleaseFetch::*done)(bool, const WebFailure &));
    // The ended request's body; false after failed() when it failed.
    bool take(bool ok, const WebFailure &failure, QByteArray *body);
    void readManifest(bool ok, const WebFailure &failure);
    void readSignature(bool ok, const WebFailure &failure);

    WebClient &m_client;
    Setup m_setup;
    WebRequest *m_request = nullptr;
    QByteArray m_manifest;
    bool m_http2 = false;
    bool m_cancelled = false;
};
