#pragma once

#include <QObject>
#include <QString>

// The prompts of the suite. Each waits for the answer: 0 for OK, 1 for Cancel or a close.
class MsgTool : public QObject
{
    Q_OBJECT
public:
    // chinese: the language of the box's title and buttons (the text comes as it is).
    static int prompt(int type, const QString &text, bool chinese);
    // A notice with OK only.
    static int warn(const QString &text, bool chinese);
    // A question with OK and Cancel.
    static int ask(const QString &text, bool chinese);
};
