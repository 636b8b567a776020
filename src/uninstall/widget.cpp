#include "widget.h"

#include "choicelist.h"
#include "cleanupscript.h"
#include "exitcode.h"
#include "logging.h"
#include "msgtool.h"
#include "removal.h"
#include "survey.h"
#include "servicesettings.h"
#include "switches.h"
#include "ui_widget.h"
#include "webclient.h"
#include "webfailure.h"
#include "webrequest.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QIcon>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QSignalBlocker>

static void initUninstallResources()
{
    Q_INIT_RESOURCE(uninstall);
}

namespace {
constexpr int otherId = 5;
constexpr int maxOtherLength = 100;
} // namespace

Widget::Widget(QWidget *parent)
    : BaseWidget(parent)
    , ui(std::make_unique<Ui::Widget>())
{
    initUninstallResources();
    ui->setupUi(this);
    m_pages = ui->stackedWidget;
    ui->stackedWidget->setCurrentIndex(0);
    ui->uninstall_ok->hide();
    // In English the English name serves the whole window, the shortcuts searched for included.
    showProduct(ui->title, ui->label, installDir, ui->label_bg, QStringLiteral("background-image: url(:/bg1_third.png);"));
    if (!chinese) {
        ui->uninstall->setText(QStringLiteral("Uninstall"));
        ui->cancel->setText(QStringLiteral("Cancel"));
        ui->uninstall_commit->setText(QStringLiteral("Uninstall"));
        ui->uninstall_ok->setText(QStringLiteral("Finish"));
    }
    ui->uninstall_commit->setEnabled(false);

    reasonGroup = new QButtonGroup(this);
    reasonGroup->setExclusive(false);
    int id = 1;
    for (QCheckBox *option : {ui->check1, ui->check2, ui->check3, ui->check4, ui->checkOther}) {
        reasonGroup->addButton(option, id++);
        option->setCheckable(true);
    }
    connect(reasonGroup, &QButtonGroup::idToggled, this, &Widget::checkToggle);
    // Each reason reached by Tab and by the arrow keys, whatever the server fills in.
    new ChoiceList(reasonGroup);

    const ServiceSettings service = ServiceSettings::read(appDir);
    WebClient::Setup web;
    web.program = QStringLiteral("uninstall");
    web.productKey = productKey();
    web.proxy = service.proxy;
    web.tries = service.networkTries;
    netClient = new WebClient(web, this);
    // An unattended removal asks nothing, so it has no survey to fetch.
    if (!Switches::active().silent()) {
        m_list = new WebRequest(*netClient, netClient);
        connect(m_list, &WebRequest::finished, this, &Widget::repllyFinished);
        WebRequest::Spec list;
        list.url = QUrl(Survey::listAddress(bsServer));
        list.maxSize = Survey::maxReplySize;
        m_list->start(list);
    }

    ui->phone->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9a-zA-Z@.]+$")), ui->phone));
    makeAccessible();
}

void Widget::makeAccessible()
{
    nameWindow(QStringLiteral("卸载"), QStringLiteral("Uninstall"));
    // The reasons form one group, named by the question above them (its buddy), which says that
    // an answer is required. The reasons' tool tips carry the server's ids for the answer: each
    // gets a description of its own, which readers would otherwise take from the tool tip. The
    // survey page is shown in Chinese only.
    ui->reasons->setAccessibleName(ui->label_2->text());
    for (QAbstractButton *option : reasonGroup->buttons())
        option->setAccessibleDescription(QStringLiteral("可多选"));
    // Covered by the pages until the removal starts: hidden, so that readers do not find them.
    ui->progressBar->hide();
    ui->label_bg_2->hide();
    ui->minBtn->setAccessibleName(chinese ? QStringLiteral("最小化") : QStringLiteral("Minimize"));
    ui->closeBtn->setAccessibleName(chinese ? QStringLiteral("关闭") : QStringLiteral("Close"));
    ui->progressBar->setAccessibleName(chinese ? QStringLiteral("卸载进度") : QStringLiteral("Removal progress"));
    ui->textEdit->setAccessibleName(chinese ? QStringLiteral("其他原因") : QStringLiteral("Other reason"));
    ui->uninstall_commit->setAccessibleDescription(chinese ? QStringLiteral("至少选择一个卸载原因后可用") : QStringLiteral("Available once a reason is chosen"));
    // The first view that shows wins: the finish view, the survey's commit, the first page.
    setKeyButtons({ui->uninstall_ok, ui->uninstall_commit, ui->uninstall}, {ui->closeBtn});
    ui->uninstall->setFocus();
}

Widget::~Widget() = default;

void Widget::on_uninstall_clicked()
{
    if (chinese && third.isEmpty()) {
        ui->stackedWidget->setCurrentIndex(1);
        ui->check1->setFocus();
    } else {
        on_uninstall_commit_clicked();
    }
}

void Widget::on_uninstall_commit_clicked()
{
    if (third.isEmpty())
        sendAnswer();
    // The buttons that lead here live on the pages: once they are gone the removal cannot run
    // twice, and the finish view beneath them shows.
    ui->stackedWidget->deleteLater();
    doUninstall();
}

void Widget::sendAnswer()
{
    QStringList checked;
    for (QAbstractButton *option : reasonGroup->buttons()) {
        if (option->isChecked())
            checked.append(option->toolTip());
    }
    const QByteArray body = Survey::answerBody(checked, ui->textEdit->toPlainText(), ui->phone->text());
    // Nobody waits for it: the removal starts at once, and the program may end before it went.
    auto *answer = new WebRequest(*netClient, netClient);
    connect(answer, &WebRequest::finished, answer, &QObject::deleteLater);
    WebRequest::Spec spec;
    spec.url = QUrl(Survey::answerAddress(bsServer));
    spec.method = "POST";
    spec.body = body;
    spec.contentType = "application/json";
    spec.maxSize = Survey::maxReplySize;
    spec.content = false;
    spec.tries = 2;
    answer->start(spec);
}

void Widget::on_uninstall_ok_clicked()
{
    close();
}

void Widget::on_minBtn_clicked()
{
    showMinimized();
}

void Widget::on_closeBtn_clicked()
{
    close();
}

void Widget::on_cancel_clicked()
{
    close();
}

void Widget::checkToggle(int idx, bool check)
{
    bool any = false;
    for (QAbstractButton *option : reasonGroup->buttons())
        any = any || option->isChecked();
    ui->uninstall_commit->setEnabled(any);
    if (idx == otherId && !check)
        ui->textEdit->clear();
}

void Widget::on_textEdit_textChanged()
{
    QString text = ui->textEdit->toPlainText();
    if (text.size() > maxOtherLength) {
        // What was typed or pasted last stands before the cursor: that is what goes.
        const int excess = text.size() - maxOtherLength;
        const int start = qMax(0, ui->textEdit->textCursor().position() - excess);
        text.remove(start, excess);
        const QSignalBlocker blocker(ui->textEdit);
        ui->textEdit->setPlainText(text);
        QTextCursor cursor = ui->textEdit->textCursor();
        cursor.setPosition(start);
        ui->textEdit->setTextCursor(cursor);
    }
    ui->checkOther->setChecked(!text.isEmpty());
}

void Widget::repllyFinished(bool ok, const WebFailure &failure)
{
    if (!ok)
        qCDebug(lcRemoval).noquote() << "reason list not received:" << failure.logText();
    if (ok && m_list) {
        const QByteArray body = m_list->body();
        qCDebug(lcRemoval) << QString::fromUtf8(body);
        const QList<Survey::Reason> reasons = Survey::reasonsFromReply(body);
        if (m_pages) {
            for (int i = 0; i < reasons.size(); ++i) {
                QAbstractButton *option = reasonGroup->button(i + 1);
                option->setText(reasons.at(i).text);
                option->setToolTip(QString::number(reasons.at(i).id));
            }
            ui->checkOther->setToolTip(QStringLiteral("-1"));
        }
    }
    if (m_list)
        m_list->deleteLater();
}

void Widget::setProgress(int value)
{
    ui->progressBar->setValue(value);
    if (ui->progressBar->value() == ui->progressBar->maximum()) {
        releaseWorkFocus(ui->progressBar);
        ui->progressBar->hide();
    }
}

void Widget::doUninstall()
{
    // The view beneath the pages shows at once, its progress bar holding the focus that the
    // button on the page had; the pages are deleted when the event loop runs again.
    ui->label_bg_2->show();
    ui->progressBar->show();
    holdFocusDuringWork(ui->progressBar);
    if (m_pages)
        m_pages->hide();
    ui->minBtn->hide();
    ui->closeBtn->hide();
    Removal::Setup setup;
    setup.branding = branding();
    setup.installDir = installDir;
    setup.chinese = chinese;
    setup.runReg = runReg;
    setup.uninstallReg = uninstallReg;
    setup.companyReg = companyReg;
    Removal removal(setup);
    connect(&removal, &Removal::progress, this, &Widget::setProgress);
    if (!removal.run()) {
        // Nothing was removed: the client stays installed, and the user learns why.
        ExitCode::set(ExitCode::WorkFailed, removal.message());
        MsgTool::warn(removal.message(), chinese);
        close();
        return;
    }
    ExitCode::set(ExitCode::Success, QStringLiteral("removed from ") + installDir);
    m_productFolder = removal.productFolder();
    releaseWorkFocus(ui->progressBar);
    ui->uninstall_ok->show();
    ui->uninstall_ok->setFocus();
    ui->closeBtn->show();
    uninstalled = true;
}

void Widget::closeEvent(QCloseEvent *event)
{
    if (uninstalled && !m_productFolder.isEmpty())
        CleanupScript::writeAndStart(m_productFolder);
    event->accept();
}
