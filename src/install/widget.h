#pragma once

#include "basewidget.h"

#include <memory>

namespace Ui {
class Widget;
}
class Bundle;
class Installation;
class Switches;
class ZipThread;

// The installer's window: one-click installation into a default folder, or a custom folder and
// options behind the "custom" toggle; after the installation its main button starts the client.
class Widget : public BaseWidget
{
    Q_OBJECT
public:
    static const QString installerVersion;

    explicit Widget(BaseWidget *parent = nullptr);
    ~Widget() override;

    // Starts an installation under root at once (an earlier installation's root); empty: nothing.
    void setInstallRoot(const QString &root);
    void setProgress(int value);
    // The options the switches set (/DIR, /NOICONS, /NOAUTOSTART); with /SILENT or /VERYSILENT
    // the installation starts at once and the window closes when it is done, starting the client
    // only with /LAUNCH and never the companion's installer.
    void takeSwitches(const Switches &switches);

    // The versioned install folder: root, product key, version and time stamp "sszzz".
    static QString versionedDir(const QString &root, const QString &key, const QString &version,
                                const QString &stamp, QChar separator);
    // The default install root: the program-files folder and a folder named after the brand.
    static QString defaultRoot(const QString &programFiles, const QString &third, QChar separator);

signals:
    // The installation procedure has run.
    void installationFinished();

public slots:
    void on_install_clicked();
    void on_para_clicked();
    void on_minBtn_clicked();
    void on_closeBtn_clicked();
    void on_browse_clicked();
    void zipOver();
    void oneOk();

private:
    // Names for screen readers, the tab order's start and the buttons of Return and Esc.
    void makeAccessible();
    // The options button's expanded state and description, as the options show or not.
    void describeOptions();
    QString clientPath() const;
    void launch();
    // An unattended run's end after the installation: the client started when /LAUNCH asks.
    void endUnattended();

    std::unique_ptr<Ui::Widget> ui;
    ZipThread *m_zipThread = nullptr;
    Installation *m_installation = nullptr;
    // The first folder the installation makes on the way to the versioned folder: what a failed
    // installation removes again.
    QString m_createdFolder;
    // What the installer carries when it is a single-file installer (its package, its side
    // files, its version); null when it was started beside its files.
    std::shared_ptr<const Bundle> m_bundle;
    // The version installed: the bundle's, or the installer's own.
    QString m_version;
    // An unattended run: nothing waits for a click.
    bool m_unattended = false;
    bool m_launch = false;
    // Unpacked entries reported so far; the progress is a third of it.
    int m_entryCount = 0;
};
