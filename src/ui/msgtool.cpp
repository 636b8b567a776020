#include "msgtool.h"

#include "logging.h"
#include "msgbox.h"
#include "switches.h"

int MsgTool::prompt(int type, const QString &text, bool chinese)
{
    // Unattended: every prompt of the suite takes OK, its documented default (a notice is
    // acknowledged, the overwrite question answered yes), and goes to the log instead.
    if (Switches::active().suppressMsgBoxes()) {
        qCInfo(lcRun).noquote() << "prompt, answered OK without being shown:" << text;
        return 0;
    }
    qCInfo(lcRun).noquote() << "prompt:" << text;
    // The box schedules its own deletion when answered; result stays readable until the event
    // loop runs again.
    auto *box = new MsgBox(type, chinese, nullptr);
    box->setInfo(text);
    box->exec();
    qCInfo(lcRun) << "answered" << (box->result == 0 ? "OK" : "Cancel");
    return box->result;
}

int MsgTool::warn(const QString &text, bool chinese)
{
    return prompt(1, text, chinese);
}

int MsgTool::ask(const QString &text, bool chinese)
{
    return prompt(2, text, chinese);
}
