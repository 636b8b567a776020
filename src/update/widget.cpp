#include "widget.h"

#include "accessibility.h"
#include "announcement.h"
#include "exitcode.h"
#include "files.h"
#include "logging.h"
#include "partialdownloads.h"
#include "platform.h"
#include "productfolder.h"
#include "signinprompt.h"
#include "switchover.h"
#include "switches.h"
#include "ui_widget.h"
#include "unfinishedfolder.h"
#include "updatework.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPointer>
#include <QSettings>
#include <QThread>
#include <QTime>

static void initUpdateResources()
{
    Q_INIT_RESOURCE(update);
}

Widget::Widget(const QString &updateVersion, QWidget *parent)
    : BaseWidget(parent)
    , updateVersion(updateVersion)
    , ui(std::make_unique<Ui::Widget>())
{
    initUpdateResources();
    ui->setupUi(this);
    showProduct(ui->title, ui->label, installDir);
    if (!chinese) {
        ui->update->setText(QStringLiteral("Update"));
        ui->ut->setText(QStringLiteral("Updates"));
    }
    makeAccessible();

    installDir = QDir::toNativeSeparators(installDir);
    // Only an installation laid out as the installer lays it out is updated: a new folder beside
    // an empty, root or foreign folder would be made, and its parent changed, where nothing of
    // ours lies. No new folder: the attempt fails before it touches anything.
    if (ProductFolder::of(installDir, productKey()).isEmpty()) {
        qCWarning(lcUpdate).noquote() << "not an installation of ours, nothing is updated:" << installDir;
        on_update_clicked();
        return;
    }
    // A folder of its own: the same version started again in the same second and millisecond, or
    // the installed version again, would otherwise be written into, the installation included.
    newDir = freshNewDir(installDir, updateVersion, [] {
        QThread::msleep(1);
        return QTime::currentTime().toString(QStringLiteral("sszzz"));
    });
    qCDebug(lcUpdate) << installDir << newDir;
    on_update_clicked();
}

void Widget::makeAccessible()
{
    ui->minBtn->setAccessibleName(chinese ? QStringLiteral("最小化") : QStringLiteral("Minimize"));
    ui->closeBtn->setAccessibleName(chinese ? QStringLiteral("关闭") : QStringLiteral("Close"));
    nameWindow(QStringLiteral("更新"), QStringLiteral("Update"));
    ui->progressBar->setAccessibleName(chinese ? QStringLiteral("更新进度") : QStringLiteral("Update progress"));
    // An alert whose name is its text, announced as each new failure comes (showFailure).
    Accessibility::makeAlert(ui->err);
    ui->err->setAccessibleDescription(chinese ? QStringLiteral("更新失败的原因") : QStringLiteral("Why the update failed"));
    setKeyButtons({ui->update}, {ui->closeBtn});
}

Widget::~Widget()
{
    // Closed before the switch-over: the new folder was never registered, and what the attempt
    // placed there is of no use to anyone. It goes once the worker that writes it has.
    if (discardAttempt(true) && !m_applied && !newDir.isEmpty() && QFileInfo::exists(newDir)) {
        if (!Platform::removeTree(newDir))
            qCWarning(lcUpdate).noquote() << "the unused new folder could not be removed:" << newDir;
    }
}

QString Widget::newDirFor(const QString &current, const QString &version, const QString &stamp)
{
    const QString parent = QFileInfo(current).absolutePath();
    return QDir::toNativeSeparators(parent + QStringLiteral("/%1.%2").arg(version, stamp));
}

QString Widget::freshNewDir(const QString &current, const QString &version, const std::function<QString()> &stamp)
{
    const QString installed = QDir::cleanPath(QDir::fromNativeSeparators(current));
    for (int attempt = 0; attempt < 2000; ++attempt) {
        const QString candidate = newDirFor(current, version, stamp());
        const QFileInfo info(candidate);
        if (!info.exists() && !info.isSymLink() && QDir::cleanPath(QDir::fromNativeSeparators(candidate)) != installed)
            return candidate;
    }
    return QString();
}

void Widget::on_minBtn_clicked()
{
    showMinimized();
}

void Widget::on_closeBtn_clicked()
{
    close();
}

void Widget::on_update_clicked()
{
    ui->update->setText(chinese ? QStringLiteral("更新中") : QStringLiteral("Updating"));
    // The focus leaves the button before it is disabled, for the bar the attempt fills.
    holdFocusDuringWork(ui->progressBar);
    ui->update->setEnabled(false);
    ui->minBtn->hide();
    ui->closeBtn->hide();
    ui->err->clear();
    showFailure(QString());

    if (newDir.isEmpty()) {
        error(-2);
        return;
    }
    // A thread that is still there belongs to the attempt that succeeded: this is "Finish".
    if (m_thread) {
        Platform::startClient(Files::inFolder(newDir, exe));
        close();
        return;
    }
    // Before the attempt writes anything: the product folder's permissions are repaired (an
    // earlier version opened it to everyone) and its data folder made, once per run.
    if (!m_folderReady) {
        QString why;
        // Before the repair, which closes the folder and so hides whether users could write it.
        PartialDownloads::dropIfOpened(QFileInfo(newDir).absolutePath());
        if (!ProductFolder::prepare(QFileInfo(newDir).absolutePath(), productKey(), Platform::programFilesFolder(), &why)) {
            qCWarning(lcUpdate).noquote() << "the product folder cannot be used:" << why;
            error(-2);
            return;
        }
        m_folderReady = true;
        qCInfo(lcUpdate).noquote() << "step done: product folder ready, data folder"
                                   << ProductFolder::dataFolder(QFileInfo(newDir).absolutePath());
        // What runs that ended early left (killed, failed, the power cut) goes; the installation
        // in use stays whatever it carries.
        UnfinishedFolder::sweep(QFileInfo(newDir).absolutePath(), {installDir, newDir});
    }
    // Marked before the first file is written, on every attempt: until the switch-over the
    // folder is unfinished, and a run that ends before then leaves it for the next to remove.
    if (!UnfinishedFolder::mark(newDir)) {
        error(-2);
        return;
    }
    ExitCode::set(ExitCode::CancelledDuring, QStringLiteral("the window was closed during the update"));
    m_thread = new QThread;
    m_reason.clear();
    UpdateWork::Setup setup = UpdateWork::setupFor(updateVersion, installDir, newDir);
    // A proxy that asks for a sign-in asks the user, through this window, from the worker's
    // thread; an unattended run has nobody to ask and fails saying so.
    if (!Switches::active().silent()) {
        const QPointer<Widget> self(this);
        setup.signIn = [self](const QString &proxy, QString *user, QString *password) {
            bool given = false;
            if (self)
                QMetaObject::invokeMethod(self, [&] { given = self && self->askSignIn(proxy, user, password); },
                                          Qt::BlockingQueuedConnection);
            return given;
        };
    }
    m_work = new UpdateWork(setup);
    // Both go when the thread has finished, never while the worker may still be inside a request
    // (a deferred deletion sent from here would be carried out in the request's own wait).
    connect(m_thread, &QThread::finished, m_work, &QObject::deleteLater);
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    connect(m_work, &UpdateWork::content, this, &Widget::content);
    connect(m_work, &UpdateWork::error, this, &Widget::error);
    connect(m_work, &UpdateWork::pro, this, &Widget::pro);
    connect(m_work, &UpdateWork::reason, this, &Widget::reason);
    connect(m_work, &UpdateWork::bytes, this, &Widget::bytes);
    m_work->moveToThread(m_thread);
    m_thread->start(QThread::InheritPriority);
    QMetaObject::invokeMethod(m_work, "start", Qt::QueuedConnection);
}

void Widget::error(int err)
{
    QString text;
    switch (err) {
    case -1: text = chinese ? QStringLiteral("获取更新文件列表失败！") : QStringLiteral("File list error!"); break;
    case -2: text = chinese ? QStringLiteral("下载文件失败！") : QStringLiteral("File download error!"); break;
    case -3: text = chinese ? QStringLiteral("重命名文件失败！") : QStringLiteral("Rename file error!"); break;
    case -4: text = chinese ? QStringLiteral("换图标失败！") : QStringLiteral("Change icon error!"); break;
    case -5: text = chinese ? QStringLiteral("写入注册表失败！") : QStringLiteral("Registry write error!"); break;
    default: break;
    }
    const QString shown = text + (chinese ? QStringLiteral("请重试！") : QStringLiteral("Please retry!"));
    // The reason goes on the line where it fits; read aloud and in its tool tip wherever.
    const QString withReason = m_reason.isEmpty() ? shown
        : shown + (chinese ? QStringLiteral("（%1）").arg(m_reason) : QStringLiteral(" (%1)").arg(m_reason));
    ui->err->setText(ui->err->fontMetrics().horizontalAdvance(withReason) <= ui->err->width() ? withReason : shown);
    ui->err->setToolTip(m_reason);
    showFailure(withReason);
    if (!m_reason.isEmpty())
        qCWarning(lcUpdate).noquote() << "reason:" << m_reason;
    m_reason.clear();
    qCWarning(lcUpdate).noquote() << "attempt failed with" << err << text;
    ExitCode::set(ExitCode::forUpdateError(err), QStringLiteral("update failed with %1: %2").arg(err).arg(text));
    discardAttempt();
    ui->update->setText(chinese ? QStringLiteral("更新") : QStringLiteral("Update"));
    ui->update->setEnabled(true);
    releaseWorkFocus(ui->progressBar);
    ui->update->setFocus();
    ui->closeBtn->show();
    // Unattended: no retry, the run ends with the failure.
    if (Switches::active().silent())
        endUnattended();
}

void Widget::pro(int value)
{
    ui->progressBar->setValue(value);
    if (value == 100)
        applyUpdate();
}

void Widget::reason(const QString &chinese, const QString &english)
{
    m_reason = this->chinese ? chinese : english;
}

void Widget::bytes(qint64 done, qint64 total)
{
    // Between the values the file phase already shows (40 once the installation is compared,
    // 70 once every file is in place), never back.
    if (total <= 0 || ui->progressBar->value() < 40 || ui->progressBar->value() >= 70)
        return;
    const int value = 40 + int(30 * qBound<qint64>(0, done, total) / total);
    if (value > ui->progressBar->value() && value < 70)
        ui->progressBar->setValue(value);
}

bool Widget::askSignIn(const QString &proxy, QString *user, QString *password)
{
    SignInPrompt prompt(proxy, chinese);
    return prompt.ask(user, password);
}

void Widget::content(QString note)
{
    ui->textEdit->setText(note);
}

void Widget::showFailure(const QString &failure)
{
    // Told as it comes, and heard again with the retry button, which takes the focus, while the
    // failure stands.
    ui->update->setAccessibleDescription(failure);
    Announcement::descriptionChanged(ui->update);
    if (!failure.isEmpty())
        Announcement::alert(ui->err);
}

bool Widget::discardAttempt(bool wait)
{
    if (!m_thread)
        return true;
    // The worker may be waiting for an answer inside a request: the queued cancel reaches it
    // there and ends the request; quit ends the thread's loop once the worker has returned.
    QMetaObject::invokeMethod(m_work, "cancel", Qt::QueuedConnection);
    m_work = nullptr;
    m_thread->quit();
    // The window's end: the worker and its requests go before it, not after. Their requests are
    // aborted, so this takes no longer than the network layer needs to let go.
    bool ended = !wait;
    if (wait && m_thread->wait(30000)) {
        delete m_thread;
        ended = true;
    }
    m_thread = nullptr;
    return ended;
}

void Widget::applyUpdate()
{
    Switchover::Setup setup;
    setup.branding = branding();
    setup.newDir = newDir;
    setup.version = updateVersion;
    setup.chinese = chinese;
    setup.runReg = runReg;
    setup.uninstallReg = uninstallReg;
    setup.productReg = productReg;
    setup.previousDir = installDir;
    setup.programDir = appDir;
    Switchover switchover(setup);
    const int code = switchover.run();
    if (code != Switchover::Done) {
        error(code);
        return;
    }
    m_applied = true;
    ExitCode::set(ExitCode::Success, QStringLiteral("updated to ") + newDir);
    ui->update->setEnabled(true);
    ui->update->setText(chinese ? QStringLiteral("完成") : QStringLiteral("Finish"));
    releaseWorkFocus(ui->progressBar);
    ui->update->setFocus();
    ui->closeBtn->show();
    emit updateApplied();
    if (Switches::active().silent()) {
        // "Finish" starts the new client; unattended, only /LAUNCH does.
        if (Switches::active().has(QStringLiteral("LAUNCH")))
            Platform::startClient(Files::inFolder(newDir, exe));
        endUnattended();
    }
}

void Widget::endUnattended()
{
    // Queued: a failure found while the window is being built comes before the event loop runs.
    // Closing a window that was never shown does not end the loop, hence the quit.
    QMetaObject::invokeMethod(
        this,
        [this] {
            close();
            QCoreApplication::quit();
        },
        Qt::QueuedConnection);
}
