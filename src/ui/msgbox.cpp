#include "msgbox.h"

#include "ui_msgbox.h"

#include <QCloseEvent>

MsgBox::MsgBox(int type, bool chinese, QWidget *parent)
    : FramelessWindow(parent)
    , ui(std::make_unique<Ui::UiMsgBox>())
{
    ui->setupUi(this);
    setAttribute(Qt::WA_ShowModal);
    setWindowFlags(Qt::SubWindow | Qt::FramelessWindowHint);
    if (type == 1)
        ui->noBtn->hide();
    raise();
    show();
    if (!chinese) {
        ui->title->setText(QStringLiteral("Prompt"));
        ui->okBtn->setText(QStringLiteral("OK"));
        ui->noBtn->setText(QStringLiteral("Cancel"));
    }
    setKeyButtons({ui->okBtn}, {ui->noBtn, ui->closeButton});
    ui->closeButton->setAccessibleName(chinese ? QStringLiteral("关闭") : QStringLiteral("Close"));
    // The title the window list and the task bar show, and the name readers say.
    setWindowTitle(ui->title->text());
    setAccessibleName(ui->title->text());
    ui->okBtn->setFocus();
}

MsgBox::~MsgBox()
{
    if (loop.isRunning())
        loop.exit(0);
}

void MsgBox::setInfo(const QString &text)
{
    ui->info->setText(text);
    // Read with the box's name when it opens, while the focus stands on OK.
    setAccessibleDescription(text);
}

void MsgBox::exec()
{
    // A box closed before the wait began has already answered.
    if (!m_answered)
        loop.exec(QEventLoop::AllEvents);
}

void MsgBox::answer(int code)
{
    result = code;
    m_answered = true;
    loop.exit(0);
    deleteLater();
}

void MsgBox::on_okBtn_clicked()
{
    answer(0);
}

void MsgBox::on_noBtn_clicked()
{
    answer(1);
}

void MsgBox::on_closeButton_clicked()
{
    answer(1);
}

void MsgBox::closeEvent(QCloseEvent *event)
{
    // A close from the system (Alt+F4, the task bar) must end the wait like the close button.
    if (!m_answered)
        answer(1);
    event->accept();
}
