/*
 * Checks XML or JSON bytes against size, depth and node bounds in one forward pass, without
 * building a tree. xmlWithin reads QXmlStreamReader tokens one by one, keeping the nesting level
 * and a running node count. It refuses at the first bound crossed, at a document type declaration,
 * or at a read error. jsonWithin only scans bytes, tracking whether it is inside a string and
 * after a backslash. Each refusal logs its reason under lcFiles and returns false.
 */
#include "documentbounds.h"

#include "logging.h"

#include <QXmlStreamReader>

bool DocumentBounds::xmlWithin(const QByteArray &xml, qint64 maxSize, qint64 maxNodes, int depth)
{
    if (xml.size() > maxSize) {
        qCDebug(lcFiles) << "document refused: larger than" << maxSize << "bytes";
        return false;
    }
    QXmlStreamReader reader(xml);
    int level = 0;
    qint64 nodes = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++level > depth) {
                qCDebug(lcFiles) << "document refused: nested deeper than" << depth;
                return false;
            }
            // An element counts itself and each of its attributes: <a b="" c=""/> adds 3.
            nodes += 1 + reader.attributes().size();
            break;
        case QXmlStreamReader::EndElement:
            --level;
            break;
        case QXmlStreamReader::Characters:
            // Text made only of blanks between elements adds nothing.
            nodes += reader.isWhitespace() ? 0 : 1;
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
        case QXmlStreamReader::EntityReference:
            ++nodes;
            break;
        case QXmlStreamReader::DTD:
            qCDebug(lcFiles) << "document refused: a document type declaration";
            return false;
        default:
            break;
        }
        // Checked after every token, so reading stops as soon as the count passes maxNodes.
        if (nodes > maxNodes) {
            qCDebug(lcFiles) << "document refused: more than" << maxNodes << "nodes";
            return false;
        }
    }
    // atEnd() is also true after a read error, so a truncated or malformed document reaches this
    // point and is refused.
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
    // A backslash makes the next byte literal: in "a\"]" the quote does not end the string and the
    // bracket is not counted. In "a\\" the second backslash is literal, so the quote after it ends
    // the string.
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
