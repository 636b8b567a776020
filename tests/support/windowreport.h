#pragma once

#include <QJsonObject>
#include <QString>

// What the window probe saw of one window: the program ("install", "uninstall", "update"), the
// kind ("window", or a prompt: "question", "notice"), the language ("zh", "en") and the scale
// the probe's process runs at (QT_SCALE_FACTOR; 0 leaves the environment as it is). Empty when
// the probe failed; error then says why.
QJsonObject windowReport(const QString &program, const QString &kind, const QString &language, double scale = 0,
                         QString *error = nullptr);
