#include "widget.h"

#include "accessibility.h"
#include "announcement.h"
#include "bundle.h"
#include "exitcode.h"
#include "files.h"
#include "installation.h"
#include "logging.h"
#include "msgtool.h"
#include "servicesettings.h"
#include "platform.h"
#include "productfolder.h"
#include "serveraddress.h"
#include "programfolder.h"
#include "switches.h"
#include "ui_widget.h"
#include "unfinishedfolder.h"
#include "webfailure.h"
#include "webrequest.h"
#include "zipthread.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QSettings>
#include <QThread>
#include <QTime>

static void initInstallResources()
{
    Q_INIT_RESOURCE(install);
}

const QString Widget::installerVersion = QStringLiteral("5.1.3.0");

Widget::Widget(BaseWidget *parent)
    : BaseWidget(parent)
    , ui(std::make_unique<Ui::Widget>())
{
    initInstallResources();
    ui->setupUi(this);
    m_bundle = ProgramFolder::bundle();
    m_version = m_bundle ? m_bundle->version() : installerVersion;

    showProduct(ui->title, ui->label, appDir, ui->label_bg, QStringLiteral("background-image: url(:/bg_third.png)"));
    if (!chinese) {
        ui->install->setText(QStringLiteral("Install"));
        ui->para->setText(QStringLiteral("Custom"));
        ui->browse->setText(QStringLiteral("Browse"));
        ui->startMenu->setText(QStringLiteral("Add to start menu"));
        ui->autoRun->setText(QStringLiteral("Auto-start-system"));
    }

    ui->widget_2->setFixedHeight(380);
    setFixedHeight(386);

    installDir = defaultRoot(Platform::programFilesFolder(), third, QDir::separator());
    ui->path->setText(installDir);

    ui->startMenu->setChecked(true);
    ui->autoRun->setChecked(true);
    ui->installVantoo->setChecked(true);
    ui->installVantoo->hide();
    ui->progressBar->hide();
    makeAccessible();
}

void Widget::makeAccessible()
{
    // The options lie below the collapsed window's edge: hidden, the Tab key cannot land there.
    ui->widget->setVisible(height() >= 500);
    nameWindow(QStringLiteral("安装"), QStringLiteral("Setup"));
    Accessibility::makeExpandable(ui->para, false);
    describeOptions();
    ui->minBtn->setAccessibleName(chinese ? QStringLiteral("最小化") : QStringLiteral("Minimize"));
    ui->closeBtn->setAccessibleName(chinese ? QStringLiteral("关闭") : QStringLiteral("Close"));
    ui->path->setAccessibleName(chinese ? QStringLiteral("安装目录") : QStringLiteral("Install folder"));
    ui->progressBar->setAccessibleName(chinese ? QStringLiteral("安装进度") : QStringLiteral("Installation progress"));
    setKeyButtons({ui->install}, {ui->closeBtn});
    ui->install->setFocus();
}

Widget::~Widget()
{
    // A window closed by the system while unpacking must not pull the thread from under it.
    if (m_zipThread)
        m_zipThread->wait();
}

QString Widget::versionedDir(const QString &root, const QString &key, const QString &version,
                             const QString &stamp, QChar separator)
{
    return root + separator + key + separator + version + QLatin1Char('.') + stamp;
}

QString Widget::defaultRoot(const QString &programFiles, const QString &third, QChar separator)
{
    return programFiles + separator + (third.isEmpty() ? QStringLiteral("Tesmar") : third);
}

void Widget::setInstallRoot(const QString &root)
{
    if (root.isEmpty())
        return;
    installDir = QDir::toNativeSeparators(root);
    on_install_clicked();
}

void Widget::takeSwitches(const Switches &switches)
{
    // An installation already started over an earlier one keeps that one's root.
    if (switches.has(QStringLiteral("DIR")) && !m_zipThread) {
        installDir = QDir::toNativeSeparators(QDir::cleanPath(switches.value(QStringLiteral("DIR"))));
        ui->path->setText(installDir);
    } else if (switches.has(QStringLiteral("DIR"))) {
        qCInfo(lcInstall) << "/DIR not taken: the earlier installation's root is used," << installDir;
    }
    if (switches.has(QStringLiteral("NOICONS")))
        ui->startMenu->setChecked(false);
    if (switches.has(QStringLiteral("NOAUTOSTART")))
        ui->autoRun->setChecked(false);
    if (!switches.silent())
        return;
    m_unattended = true;
    m_launch = switches.has(QStringLiteral("LAUNCH"));
    ui->installVantoo->setChecked(false);
    if (!m_zipThread)
        on_install_clicked();
}

void Widget::setProgress(int value)
{
    ui->progressBar->setValue(value);
    if (ui->progressBar->value() == ui->progressBar->maximum()) {
        releaseWorkFocus(ui->progressBar);
        ui->progressBar->hide();
    }
}

void Widget::on_install_clicked()
{
    ui->minBtn->hide();
    ui->closeBtn->hide();

    if (ui->progressBar->value() == ui->progressBar->maximum()) {
        launch();
        return;
    }

    ExitCode::set(ExitCode::CancelledDuring, QStringLiteral("the window was closed during the installation"));
    qCInfo(lcInstall).noquote() << "installing under" << installDir
                                << (ui->startMenu->isChecked() ? "with" : "without") << "programs-menu folder,"
                                << (ui->autoRun->isChecked() ? "with" : "without") << "autostart";
    ui->progressBar->show();
    // Before the button that holds the focus goes, and every other control with it.
    holdFocusDuringWork(ui->progressBar);
    ui->install->hide();
    ui->para->hide();
    ui->widget_2->setFixedHeight(380);
    setFixedHeight(386);
    ui->widget->hide();

    // The package inside a single-file installer is read where it lies.
    const FileRange archive = m_bundle ? m_bundle->package() : FileRange(appDir + QStringLiteral("/files.zip"));
    qCDebug(lcInstall) << "exist zip" << QFileInfo::exists(archive.path) << archive.path << archive.at;

    m_zipThread = new ZipThread(this);
    connect(m_zipThread, &QThread::finished, this, &Widget::zipOver);
    connect(m_zipThread, &ZipThread::oneOk, this, &Widget::oneOk);
    if (m_bundle) {
        const std::shared_ptr<const Bundle> bundle = m_bundle;
        m_zipThread->setPackageCheck([bundle](const std::atomic<bool> &stop) { return bundle->packageIntact(&stop); });
    }

    // A folder of its own: an earlier installation started in the same second and millisecond
    // would otherwise be unpacked over, and removed again if this one fails.
    const QString root = installDir;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        installDir = versionedDir(root, productKey(), m_version,
                                  QTime::currentTime().toString(QStringLiteral("sszzz")), QDir::separator());
        if (!QFileInfo::exists(installDir))
            break;
        QThread::msleep(1);
    }
    m_createdFolder = Installation::firstMissingFolder(installDir);
    // The product folder is readied before a byte is unpacked into it: an earlier version's
    // permissions repaired, users kept out, the data folder opened to them.
    QString why;
    const QString productFolder = QFileInfo(installDir).absolutePath();
    const bool ready = ProductFolder::prepare(productFolder, productKey(), Platform::programFilesFolder(), &why);
    if (ready) {
        // What runs that ended early left goes (the registered installation stays whatever it
        // carries); the new folder is unfinished until every file of it is on the disk.
        UnfinishedFolder::sweep(productFolder, {uninstallReg->value(productKey() + QStringLiteral("/installDir")).toString()});
        if (!UnfinishedFolder::mark(installDir))
            why = chinese ? QStringLiteral("无法写入 %1").arg(installDir) : QStringLiteral("cannot write in %1").arg(installDir);
    }
    if (!why.isEmpty() || !ready) {
        if (!m_createdFolder.isEmpty())
            Platform::removeTree(m_createdFolder);
        const QString message = chinese ? QStringLiteral("安装目录不安全，无法安装：%1").arg(why)
                                        : QStringLiteral("The install folder cannot be used safely: %1").arg(why);
        qCWarning(lcInstall).noquote() << "step failed, installation stopped:" << message;
        ExitCode::set(ExitCode::CannotProceed, message);
        MsgTool::warn(message, chinese);
        endProgram(ExitCode::CannotProceed);
        return;
    }
    qCInfo(lcInstall).noquote() << "step done: product folder ready, data folder" << ProductFolder::dataFolder(QFileInfo(installDir).absolutePath());
    m_zipThread->setPaths(archive, installDir);
    m_zipThread->start(QThread::InheritPriority);
    setProgress(10);
}

void Widget::on_para_clicked()
{
    QString style = ui->para->styleSheet();
    if (height() >= 500) {
        ui->widget_2->setFixedHeight(380);
        setFixedHeight(386);
        style.replace(QStringLiteral("up.png"), QStringLiteral("down.png"));
    } else {
        ui->widget_2->setFixedHeight(510);
        setFixedHeight(516);
        style.replace(QStringLiteral("down.png"), QStringLiteral("up.png"));
    }
    ui->para->setStyleSheet(style);
    ui->widget->setVisible(height() >= 500);
    describeOptions();
}

void Widget::describeOptions()
{
    const bool shown = height() >= 500;
    Accessibility::setExpanded(ui->para, shown);
    // Said in words as well: Qt's UI Automation bridge has no expanded state for a push button.
    if (chinese) {
        ui->para->setAccessibleDescription(shown ? QStringLiteral("安装目录和选项已显示，按下隐藏")
                                                 : QStringLiteral("安装目录和选项已隐藏，按下显示"));
    } else {
        ui->para->setAccessibleDescription(shown ? QStringLiteral("The install folder and options are shown; press to hide them")
                                                 : QStringLiteral("The install folder and options are hidden; press to show them"));
    }
    Announcement::descriptionChanged(ui->para);
}

void Widget::on_minBtn_clicked()
{
    showMinimized();
}

void Widget::on_closeBtn_clicked()
{
    close();
}

void Widget::on_browse_clicked()
{
    const QString chosen = QFileDialog::getExistingDirectory(
        this, chinese ? QStringLiteral("选择安装目录") : QStringLiteral("Choose install dir"),
        QStringLiteral("/home"), QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return;
    ui->path->setText(QDir::toNativeSeparators(chosen));
    installDir = ui->path->text();
    ui->path->repaint();
    ui->path->setCursorPosition(0);
}

QString Widget::clientPath() const
{
    return Files::inFolder(installDir, exe);
}

void Widget::zipOver()
{
    Installation::Setup setup;
    setup.appDir = appDir;
    setup.bundle = m_bundle;
    const ServiceSettings service = ServiceSettings::read(appDir);
    setup.opsServer = service.ops;
    setup.proxy = service.proxy;
    // The report is the installer's only request: the servers' authorities are read while the
    // files are flushed, not before the package's first file.
    setup.readAuthorities = [] { ServerAddress::trustConfiguredCa(); };
    if (m_bundle)
        setup.packageIntact = [this] { return m_zipThread->packageIntact(); };
    setup.installDir = installDir;
    setup.version = m_version;
    setup.createdFolder = m_createdFolder;
    setup.branding = branding();
    setup.chinese = chinese;
    setup.startMenu = ui->startMenu->isChecked();
    setup.autoRun = ui->autoRun->isChecked();
    setup.runReg = runReg;
    setup.uninstallReg = uninstallReg;
    setup.productReg = productReg;
    // A child of the window: the report it sends goes on after the procedure has returned.
    m_installation = new Installation(setup, this);
    connect(m_installation, &Installation::progress, this, &Widget::setProgress);
    if (!m_installation->run(m_zipThread->result())) {
        // Nothing is registered and nothing starts: the user learns why, and the program ends.
        // A single-file installer whose package does not check was cut off or damaged on its
        // way: the user can do one thing about it, and is told that.
        const bool incomplete = m_bundle && m_installation->failure() == Installation::Failure::Package
            && m_installation->extractionFault() != Extraction::Fault::Unwritable;
        const QString message = incomplete ? Bundle::incompleteMessage(chinese) : m_installation->message();
        ExitCode::set(ExitCode::WorkFailed, incomplete ? QStringLiteral("the download is incomplete: ") + m_installation->message() : message);
        MsgTool::warn(message, chinese);
        endProgram(ExitCode::WorkFailed);
        return;
    }
    ExitCode::set(ExitCode::Success, QStringLiteral("installed in ") + installDir);
    if (m_unattended) {
        emit installationFinished();
        // The run ends at once, and with it every request: the report goes out first (it gives
        // up after its time limit). A request that exists has not finished: its signal comes later.
        if (WebRequest *report = m_installation->report()) {
            connect(report, &WebRequest::finished, this, [this](bool ok, const WebFailure &failure) {
                if (ok)
                    qCInfo(lcInstall) << "report answered";
                else
                    qCInfo(lcInstall).noquote() << "report not delivered (best effort):" << failure.logText();
                endUnattended();
            });
        } else {
            endUnattended();
        }
        return;
    }

    ui->install->setText(chinese ? QStringLiteral("开启%1").arg(name) : QStringLiteral("Finish"));
    releaseWorkFocus(ui->progressBar);
    ui->install->show();
    ui->install->setFocus();
    ui->closeBtn->show();
    if (third.isEmpty() && chinese)
        ui->installVantoo->show();
    else
        ui->installVantoo->setChecked(false);
    emit installationFinished();
}

void Widget::endUnattended()
{
    if (m_launch)
        launch();
    else
        close();
    // Closing a window that was never shown does not end the event loop.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

void Widget::oneOk()
{
    ++m_entryCount;
    setProgress(m_entryCount / 3);
}

void Widget::launch()
{
    ui->minBtn->hide();
    ui->closeBtn->hide();
    Platform::startClient(clientPath());
    // The companion's installer runs only where the companion is not installed yet.
    if (ui->installVantoo->isChecked() && !companyReg->contains(QStringLiteral("tesmartools/Settings/InstallDir"))) {
        const QString companion = QStringLiteral("Vantoosetup.exe");
        QString program = Files::inFolder(appDir, companion);
        if (m_bundle) {
            // Started from the installation, where only administrators write: a copy in a
            // temporary folder could be changed by anyone before it runs.
            program = Files::inFolder(installDir, companion);
            if (!m_bundle->has(companion) || (!QFileInfo::exists(program) && !m_bundle->copyTo(companion, program)))
                program.clear();
        }
        if (!program.isEmpty())
            Platform::startDetached(program, {QStringLiteral("/sp-"), QStringLiteral("/silent")});
    }
    close();
}
