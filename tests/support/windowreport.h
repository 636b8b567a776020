#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

// What the window probe saw of one window: the program ("install", "uninstall", "update"), the
// kind ("window"; "custom", the installer's options shown; "survey", the uninstaller's; or a
// prompt: "question", "notice"), the language ("zh", "en"), and variables added to the probe's
// environment (QT_SCALE_FACTOR, QT_FONT_DPI: the scale it runs at). Empty when the probe failed;
// error then says why.
QJsonObject windowReport(const QString &program, const QString &kind, const QString &language,
                         const QMap<QString, QString> &environment = {}, QString *error = nullptr);
