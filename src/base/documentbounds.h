#pragma once

#include <QByteArray>

// The bounds every XML or JSON document from outside is held to before a parser that recurses
// once per level (QDomDocument, QJsonDocument) sees it: a document nested deeper than the
// suite's own ever are, or larger than they ever grow, is refused like a malformed one. The
// checks themselves do not recurse, and hold nothing of the document.
class DocumentBounds
{
public:
    // Deeper than any manifest, reason list or branding record the suite reads or writes.
    static constexpr int maxDepth = 32;

    // Whether xml is well-formed as far as a streaming read tells, carries no document type
    // declaration (whose entities could expand without bound), is at most maxSize bytes, holds
    // at most maxNodes nodes and nests elements no deeper than depth. A node is what a DOM
    // parser keeps as an object of its own, a few hundred bytes each however few bytes of text
    // it takes ("<a/>", ' b=""'): every element, attribute, comment, processing instruction and
    // text that is not only blanks.
    static bool xmlWithin(const QByteArray &xml, qint64 maxSize, qint64 maxNodes, int depth = maxDepth);

    // Whether json is at most maxSize bytes and nests arrays and objects no deeper than depth
    // (brackets inside strings do not count). Whether it is JSON at all the parser decides.
    static bool jsonWithin(const QByteArray &json, qint64 maxSize, int depth = maxDepth);
};
