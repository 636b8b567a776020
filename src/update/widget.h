#pragma once

#include "basewidget.h"

#include <functional>
#include <memory>

namespace Ui {
class Widget;
}
class UpdateWork;

// The updater's window: release notes, progress, one button that retries after a failure and
// starts the new client after success.
class Widget : public BaseWidget
{
    Q_OBJECT
public:
    // updateVersion: the version to install, a plain version number (the entry checks it).
    explicit Widget(const QString &updateVersion, QWidget *parent = nullptr);
    ~Widget() override;

    const QString updateVersion;
    QString newDir;

    // The new installation folder beside current: version, ".", the time stamp "sszzz".
    static QString newDirFor(const QString &current, const QString &version, const QString &stamp);
    // A new folder beside current that does not exist yet, formed with the stamps stamp() gives
    // (the time, at least a millisecond apart); never current itself. Empty when none was free.
    static QString freshNewDir(const QString &current, const QString &version, const std::function<QString()> &stamp);

signals:
    // The update has been applied and the window offers "Finish".
    void updateApplied();

public slots:
    void on_minBtn_clicked();
    void on_closeBtn_clicked();
    void on_update_clicked();
    void error(int err);
    void pro(int pro);
    void content(QString note);
    // Why the attempt failed, in both languages, when the network or the disk said it.
    void reason(const QString &chinese, const QString &english);
    // The bar moves with the bytes of the file phase, between the phase's progress values.
    void bytes(qint64 done, qint64 total);

private:
    void applyUpdate();
    // Names for screen readers, the buttons of Return and Esc.
    void makeAccessible();
    // The failure the error line shows (empty: none stands): an alert for readers, and the retry
    // button's description.
    void showFailure(const QString &failure);
    // An unattended run's end, after success or failure.
    void endUnattended();
    // Ends the attempt that runs: its requests fail at once and the worker goes with its thread.
    // wait: the window is going, and waits until they have gone. False when they had not gone
    // within the wait.
    bool discardAttempt(bool wait = false);
    // The proxy's sign-in, asked in this window's language: true with what was typed.
    bool askSignIn(const QString &proxy, QString *user, QString *password);

    std::unique_ptr<Ui::Widget> ui;
    QThread *m_thread = nullptr;
    UpdateWork *m_work = nullptr;
    // The switch-over is done: the new folder is the installation.
    bool m_applied = false;
    // The product folder was readied for this run's attempts.
    bool m_folderReady = false;
    // The reason of the attempt's failure, in the window's language.
    QString m_reason;
};
