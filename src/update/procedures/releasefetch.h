#pragma once

#include "manifest.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// Fetches a release's manifest and, where release keys are built in, its signature, and checks
// the signature over the bytes as they came. Each request is bounded in time (no byte for the
// time limit) and in size; only a 2xx answer counts, a redirection is not followed.
class ReleaseFetch : public QObject
{
    Q_OBJECT
public:
    struct Setup
    {
        QString webServer;
        QString version;
        int timeoutMs = 0;
        // The manifest's connection may be HTTP/2, for the files to share it.
        bool http2 = false;
        // The signature is fetched and checked against the built-in keys.
        bool signedRelease = false;
    };

    ReleaseFetch(QNetworkAccessManager &http, const Setup &setup, QObject *parent = nullptr);

    void start();
    // Ends the running request; nothing is reported after it.
    void cancel();

    // Parses the manifest; for a signed release it must be of the version asked for and name the
    // SHA-256 of every file. False (logged) when it is not taken.
    static bool accept(const QByteArray &bytes, const QString &version, bool signedRelease, Manifest *manifest);

signals:
    // The manifest's bytes, trusted as far as this build can tell; http2: the server spoke it.
    void fetched(const QByteArray &manifest, bool http2);
    // A request failed, or the signature is not of a trusted key.
    void failed();

private:
    void request(const QString &address, qint64 maxSize, void (ReleaseFetch::*done)());
    // The ended request's body; false after failed() when it failed.
    bool take(QByteArray *body);
    void readManifest();
    void readSignature();

    QNetworkAccessManager &m_http;
    Setup m_setup;
    QTimer *m_silence = nullptr;
    QNetworkReply *m_reply = nullptr;
    QString m_failure;
    QByteArray m_manifest;
    bool m_http2 = false;
    bool m_cancelled = false;
};
