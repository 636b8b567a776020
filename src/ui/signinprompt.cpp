/*
 * Shows a modal, localised sign-in window for a proxy. ask() waits on a local event loop until OK,
 * Cancel, the close button or a system close calls answer(), which records whether credentials
 * were given and ends the loop. ask() then copies the fields and clears the password field. Unlike
 * the message box, the prompt never deletes itself, so ui stays readable after the wait.
 */
#include "signinprompt.h"

#include "ui_signinprompt.h"

#include <QCloseEvent>

SignInPrompt::SignInPrompt(const QString &proxy, bool chinese, QWidget *parent)
    : FramelessWindow(parent)
    , ui(std::make_unique<Ui::UiSignInPrompt>())
{
    ui->setupUi(this);
    setAttribute(Qt::WA_ShowModal);
    setWindowFlags(Qt::SubWindow | Qt::FramelessWindowHint);
    if (!chinese) {
        ui->title->setText(QStringLiteral("Proxy sign-in"));
        ui->userLabel->setText(QStringLiteral("User name"));
        ui->passwordLabel->setText(QStringLiteral("Password"));
        ui->okBtn->setText(QStringLiteral("OK"));
        ui->noBtn->setText(QStringLiteral("Cancel"));
    }
    const QString text = chinese ? QStringLiteral("代理服务器 %1 要求登录。请输入用户名和密码（仅用于本次运行，不会保存）。").arg(proxy)
                                 : QStringLiteral("The proxy %1 asks for a sign-in. Enter a user name and password (used for "
                                                  "this run only, never saved).")
                                       .arg(proxy);
    ui->info->setText(text);
    setKeyButtons({ui->okBtn}, {ui->noBtn, ui->closeButton});
    ui->closeButton->setAccessibleName(chinese ? QStringLiteral("关闭") : QStringLiteral("Close"));
    setWindowTitle(ui->title->text());
    setAccessibleName(ui->title->text());
    setAccessibleDescription(text);
    raise();
    show();
    // Typing starts in the user name field, not on OK.
    ui->user->setFocus();
}

SignInPrompt::~SignInPrompt()
{
    // Ends a wait still running, so ask's loop cannot outlive the window.
    if (m_loop.isRunning())
        m_loop.exit(0);
}

bool SignInPrompt::ask(QString *user, QString *password)
{
    // An answer given before ask was called skips the wait.
    if (!m_answered)
        m_loop.exec(QEventLoop::AllEvents);
    if (m_given) {
        *user = ui->user->text();
        *password = ui->password->text();
    }
    // Nothing of it stays in the prompt.
    ui->password->clear();
    // An empty user name after OK counts as no sign-in.
    return m_given && !user->isEmpty();
}

void SignInPrompt::answer(bool given)
{
    m_given = given;
    m_answered = true;
    m_loop.exit(0);
}

void SignInPrompt::on_okBtn_clicked()
{
    answer(true);
}

void SignInPrompt::on_noBtn_clicked()
{
    answer(false);
}

void SignInPrompt::on_closeButton_clicked()
{
    answer(false);
}

void SignInPrompt::closeEvent(QCloseEvent *event)
{
    // A close after an answer keeps the first answer.
    if (!m_answered)
        answer(false);
    event->accept();
}
