#pragma once

#include "framelesswindow.h"

#include <QEventLoop>

#include <memory>

namespace Ui {
class UiSignInPrompt;
}

// The proxy's sign-in, asked of the user once a run when the proxy refused the logged-on user's
// own credentials (or its scheme takes none): a user name and a password, in the windows' style
// and language. What is typed is handed to this run's requests and never written anywhere.
class SignInPrompt : public FramelessWindow
{
    Q_OBJECT
public:
    SignInPrompt(const QString &proxy, bool chinese, QWidget *parent = nullptr);
    ~SignInPrompt() override;

    // Waits for the answer; true with the user name and password when OK was pressed with a
    // user name, false when the prompt was cancelled or closed.
    bool ask(QString *user, QString *password);

private slots:
    void on_okBtn_clicked();
    void on_noBtn_clicked();
    void on_closeButton_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void answer(bool given);

    std::unique_ptr<Ui::UiSignInPrompt> ui;
    QEventLoop m_loop;
    bool m_answered = false;
    bool m_given = false;
};
