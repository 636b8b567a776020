/*
 * Small machine and text helpers. They read a user setting and the processor description through
 * Platform, pick one hardware address from the network interfaces, escape a few URL characters,
 * and turn JSON objects into compact text and back.
 */
#include "xfunc.h"

#include "documentbounds.h"
#include "platform.h"

#include <QJsonDocument>
#include <QNetworkInterface>

QVariant XFunc::readUserReg(const QString &path, const QString &name)
{
    return Platform::readUserValue(path, name);
}

QString XFunc::getMacAddress()
{
    QList<QPair<QString, QString>> interfaces;
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : all)
        interfaces.append({interface.humanReadableName(), interface.hardwareAddress()});
    return pickMacAddress(interfaces);
}

QString XFunc::pickMacAddress(const QList<QPair<QString, QString>> &interfaces)
{
    // Virtual adapters of virtual machines, tunnels and loopbacks do not identify the machine.
    static const QStringList skipped = {QStringLiteral("VMware"), QStringLiteral("Tunnel"), QStringLiteral("Tunneling"),
                                        QStringLiteral("Loopback"), QStringLiteral("Pseudo"), QStringLiteral("isatap")};
    QString result;
    // The last interface whose name holds none of the skipped words (in any case) and whose
    // address has 17 characters wins. ("Ethernet", "aa:bb:cc:dd:ee:ff") then ("VMware Adapter", …)
    // gives "AA:BB:CC:DD:EE:FF"; with no such interface the result is empty.
    for (const auto &interface : interfaces) {
        const bool skip = std::any_of(skipped.cbegin(), skipped.cend(), [&](const QString &word) {
            return interface.first.contains(word, Qt::CaseInsensitive);
        });
        if (skip)
            continue;
        const QString address = interface.second.toUpper();
        if (address.size() == 17)
            result = address;
    }
    return result;
}

bool XFunc::getCpuInfo(MachineInfo &info)
{
    return Platform::processorDescription(&info.cpuName);
}

QString XFunc::encodeUrl(QString text)
{
    // Only these five characters are escaped; a '%' already in the text stays as it is. "a=b&c"
    // becomes "a%3Db%26c".
    text.replace(QLatin1Char(':'), QStringLiteral("%3A"));
    text.replace(QLatin1Char('/'), QStringLiteral("%2F"));
    text.replace(QLatin1Char('?'), QStringLiteral("%3F"));
    text.replace(QLatin1Char('&'), QStringLiteral("%26"));
    text.replace(QLatin1Char('='), QStringLiteral("%3D"));
    return text;
}

QString XFunc::jsonToString(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject XFunc::stringToJson(const QString &text)
{
    const QByteArray json = text.toUtf8();
    // Text that fails the 1 MiB bound gives an empty object. So do unparsable JSON and a top-level
    // array.
    if (!DocumentBounds::jsonWithin(json, 1024 * 1024))
        return QJsonObject();
    return QJsonDocument::fromJson(json).object();
}
