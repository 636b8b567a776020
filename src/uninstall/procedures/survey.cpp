/*
 * Forms the two survey addresses by appending fixed paths to the server, reads the reason list out
 * of a JSON reply, and builds the compact JSON answer from the checked options' tool tips. The
 * reply passes a size and depth check before it is parsed. It is then sorted by its order field
 * and cut to four reasons.
 */
#include "survey.h"

#include "documentbounds.h"
#include "logging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

QString Survey::listAddress(const QString &bsServer)
{
    return bsServer + QStringLiteral("/cms/uninstallReason/getPresent");
}

QString Survey::answerAddress(const QString &bsServer)
{
    return bsServer + QStringLiteral("/cms/uninstallReason/getUserUninstallReason");
}

QList<Survey::Reason> Survey::reasonsFromReply(const QByteArray &body)
{
    // A reason list is a few hundred bytes, two levels deep.
    if (!DocumentBounds::jsonWithin(body, maxReplySize))
        return {};
    const QJsonObject top = QJsonDocument::fromJson(body).object();
    // QMap keeps its keys ascending, and a repeated order overwrites the earlier row: rows ordered
    // 3, 1, 3 give the row of 1, then the last row of 3.
    QMap<int, QJsonObject> byOrder;
    for (const QJsonValue &row : top.value(QStringLiteral("rows")).toArray()) {
        const QJsonObject object = row.toObject();
        // toInt() gives 0 for a string or a missing field, as the server's older lists expect.
        byOrder.insert(object.value(QStringLiteral("order")).toInt(), object);
    }
    QList<Reason> reasons;
    for (const QJsonObject &object : qAsConst(byOrder)) {
        if (reasons.size() == 4)
            break;
        reasons.append({object.value(QStringLiteral("reason")).toString(), object.value(QStringLiteral("id")).toInt()});
    }
    return reasons;
}

QByteArray Survey::answerBody(const QStringList &checkedToolTips, const QString &other, const QString &contact)
{
    QJsonArray rows;
    for (const QString &toolTip : checkedToolTips) {
        // toInt gives 0 for an empty or non-numeric tip, and -1 marks the other option, which
        // carries the free text and the contact.
        const int id = toolTip.toInt();
        QJsonObject row;
        if (id == -1) {
            row.insert(QStringLiteral("id"), 0);
            row.insert(QStringLiteral("other"), other.left(100));
            row.insert(QStringLiteral("contact"), contact);
        } else {
            row.insert(QStringLiteral("id"), id);
        }
        rows.append(row);
    }
    const QJsonObject answer{{QStringLiteral("rows"), rows}};
    qCDebug(lcRemoval) << answer;
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}
