#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

// Which product a program serves: the branding of a build, read from "TS.ini" beside the
// program or from the "info" record the installer stored. A value: reading it changes nothing.
class Branding
{
public:
    // Why a reading gave empty values. Every value is empty whenever error is not None.
    enum class Error {
        None,
        FileUnreadable,  // "TS.ini" cannot be opened (a folder of that name, no permission)
        NoInfoSection,   // "TS.ini" has no [info] section (empty, binary, another format)
        NoRecord,        // no "info" value in the product settings
        RecordNotObject, // the "info" value is not a JSON object
    };

    QString exe;
    QString name;
    QString nameEN;
    QString third;
    QString mark;
    QString lang;
    Error error = Error::None;

    // "TS.ini": section info, values in GB2312. A missing key reads as empty text.
    static Branding fromFile(const QString &iniFile);
    // The same from the bytes of a "TS.ini" already read (one a single-file installer carries);
    // found false reads as an unreadable file. source names it in the log.
    static Branding fromIni(const QByteArray &text, bool found, const QString &source);
    // The "info" record: a member that is missing or not a string reads as empty text.
    static Branding fromRecord(const QString &json);

    // The record as the installer stores it: the six members, in ascending key order.
    QJsonObject record() const;
    // "TesmarKD" for the partner code "KDRender" exactly, "TesmarQLV" for every other.
    QString productKey() const;
    // Chinese unless lang is exactly "en_us".
    bool chinese() const;

    static QString errorText(Error error);

    // Whether a value can go where the programs put it, elevated: exe a bare "*.exe" file name
    // (processes are stopped and the autostart value named by it), name and nameEN bare names
    // (folders and shortcuts are made and removed by them), third a plain partner code. The
    // values come from a file or record another user may have written: one that fails is read
    // as absent, and the log says so.
    static bool safeExe(const QString &value);
    static bool safeName(const QString &value);
    static bool safeThird(const QString &value);

private:
    static Branding fromValues(const QVariantMap &ini, bool readable, const QString &source);
    // Clears every value that fails its check; source names the file or record in the log.
    void dropUnsafe(const QString &source);
};
