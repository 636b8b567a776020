#include "documentbounds.h"

#include "logging.h"

#include <QXmlStreamReader>

bool DocumentBounds::xmlWithin(const QByteArray &xml, qint64 maxSize, int depth)
{
    if (xml.size() > maxSize) {
        qCDebug(lcFiles) << "document refused: larger than" << maxSize << "bytes";
        return false;
    }
    QXmlStreamReader reader(xml);
    int level = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++level > depth) {
                qCDebug(lcFiles) << "document refused: nested deeper than" << depth;
                return false;
            }
            break;
        case QXmlStreamReader::EndElement:
            --level;
            break;
        case QXmlStreamReader::DTD:
            qCDebug(lcFiles) << "document refused: a document type declaration";
            return false;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        qCDebug(lcFiles) << "document refused:" << reader.errorString();
        return false;
    }
    return true;
}

bool DocumentBounds::jsonWithin(const QByteArray &json, qint64 maxSize, int depth)
{
    if (json.size() > maxSize) {
        qCDebug(lcFiles) << "document refused: larger than" << maxSize << "bytes";
        return false;
    }
    int level = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : json) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++level > depth) {
                qCDebug(lcFiles) << "document refused: nested deeper than" << depth;
                return false;
            }
        } else if (c == ']' || c == '}') {
            --level;
        }
    }
    return true;
}
