#pragma once

#include "branding.h"
#include "framelesswindow.h"

#include <QIcon>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QSettings;

// Base of the programs' main windows: the suite's frame, the product's branding and settings,
// and the helpers for processes, files and the registry.
class BaseWidget : public FramelessWindow
{
    Q_OBJECT
public:
    // Loads the product (branding, language, installation) and opens the settings keys. Ends the
    // process with exit code 1 (could not initialise) when neither "TS.ini" lies beside the
    // program nor an installation of the product is recorded.
    explicit BaseWidget(QWidget *parent = nullptr);
    ~BaseWidget() override;

    // Decides the interface language from lang, stores it in chinese and returns it.
    bool isChinese();
    // "TesmarKD" for the partner code "KDRender", "TesmarQLV" for every other code.
    QString productKey() const;
    // The partner code of "TS.ini" beside the program, read afresh.
    static QString iniThird();
    QSettings *productSettings() const;
    // The branding as this window holds it (name as displayed).
    Branding branding() const;

    // The title bar of a main window: in English the English name stands for name from now on;
    // title shows it; logo shows the suite's logo, or for a partner build the partner's
    // "TS.ico" from iconFolder, with partnerStyle set on background (when given).
    void showProduct(QLabel *title, QLabel *logo, const QString &iconFolder, QWidget *background = nullptr,
                     const QString &partnerStyle = QString());
    // The window's title, which readers, the task bar and the window list show: the product's
    // name as displayed, a blank and what the window is, in the window's language ("安装",
    // "Setup"). After showProduct.
    void nameWindow(const QString &chineseKind, const QString &englishKind);
    // A partner's "TS.ico" in iconFolder; when iconFolder is the program's folder and the
    // program is a single-file installer, the one it carries.
    static QIcon partnerIcon(const QString &iconFolder);

    // The client executable's file name, the partner code, the interface language (decided from
    // lang when the window is made): this window's, never shared with another.
    QString exe;
    QString third;
    bool chinese = true;

    // The folder in which the program looks for "TS.ini" and "service.ini": the application's
    // folder, unless a test has put a sandbox in its place.
    static QString programDir();
    static void setProgramDirForTesting(const QString &dir);

    // The helpers below are the windows' short names for the common modules (Processes, Files,
    // UninstallEntry, MaxInstallations, Shortcuts, ClientIcon), where the procedures call them.
    static bool existProcess(QString name);
    static void killProcess(const QString &name);
    // Removes a file, a link (never what it points at) or a folder with everything in it, and
    // each parent that becomes empty. True when nothing is left at path.
    static bool veryDel(const QString &path);
    // The size of the files below folder in KiB, rounded up; what the uninstall entry shows.
    static int sizeInKiB(const QString &folder);
    // The uninstall entry's "QuietUninstallString" for an installation in folder: the
    // uninstaller, quoted (the folder has blanks), with the switches of a removal without window
    // or prompt.
    static QString quietUninstallString(const QString &folder);
    // The uninstall entry's "UninstallString" and the autostart value for an installation: the
    // program's path in quotes, so that Windows never tries a shorter path cut at a blank
    // ("C:\Program.exe" for "C:\Program Files\…"); the autostart keeps the client's argument.
    static QString uninstallString(const QString &folder);
    static QString autostartCommand(const QString &client);
    static QString readReg(const QString &subKey, const QString &valueName);
    // The "Installdir" of one 3ds Max installation: version key such as "16.0" or
    // "14.0\MAX-1:804", flavour 1 for "3dsMax", any other for "3dsMaxDesign"; empty when absent.
    static QString maxInstallDir(const QString &version, int flavour);
    // The start-up script folders of every 3ds Max 2010 to 2018 installation that has one, with
    // "/" separators and no trailing one, in the order of the version keys.
    static QStringList allMaxPath();
    static QString startMenuPath();
    static QString desktopPath();
    // The two programs-menu shortcuts of the product in folder: "启动"/"start " + name to the
    // client, "卸载"/"uninstall " + name to the uninstaller, in the language given (that of the
    // installation being set up, whatever language was loaded last). The folder is made with all
    // its levels. True when both shortcuts are there.
    static bool createMenuShortcuts(const QString &folder, const QString &name, const QString &client,
                                    const QString &uninstaller, bool inChinese);
    // Writes the 32-bit images of the icon file into the executable as its icon images 7 to 1.
    // False when the icon file cannot be read, holds no 32-bit image or the executable cannot be
    // updated; then the executable is unchanged.
    static bool ChangeExeIcon(const QString &iconFile, const QString &exeFile);

    // Ends the program at once with the exit code, from wherever it is. A test can put a
    // recorder in its place; then the call returns and the caller returns too.
    static void endProgram(int code);
    static void setEndProgramForTesting(const std::function<void(int)> &handler);

    QString name;
    QString nameEN;
    QString mark;
    QString lang;
    QString appDir;
    QString installDir;
    QSettings *uninstallReg = nullptr;
    QSettings *runReg = nullptr;
    QSettings *productReg = nullptr;
    QSettings *companyReg = nullptr;
    QString bsServer;

};
