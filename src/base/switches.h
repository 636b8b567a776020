#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// The command-line switches of the three programs, named and meant as those of the common
// installer tools: "/NAME" or "/NAME=value", any case, the value quoted or not. Without switches
// every program runs as it always has. The switches of the run are held process-wide once the
// entry function has read them.
class Switches
{
public:
    enum class Program { Install, Uninstall, Update };

    // Reads arguments (the program's own arguments, after the updater's version). A word that is
    // not a switch, or a switch this program does not know, is ignored (ignored() names it), as
    // the common installer tools ignore what they do not know: a caller that passes one word more
    // than expected must not lose its run. False when a switch this program knows is given
    // wrongly (no value where one is needed, a value where none goes, twice); error() names the
    // first. The switches read before and after it still count, so that a run with a bad switch
    // still honours /SUPPRESSMSGBOXES and /LOG.
    bool parse(const QStringList &arguments, Program program);
    QString error() const;
    // The arguments that were ignored, as given.
    QStringList ignored() const;

    bool has(const QString &name) const;
    // A switch's value, quotes around it removed; empty when it has none.
    QString value(const QString &name) const;
    // The switches as they were given, for the log.
    QStringList given() const;

    // Nothing asked: the window, if any, goes through by itself.
    bool silent() const;
    // No window at all.
    bool verySilent() const;
    // Every prompt takes its default answer without being shown.
    bool suppressMsgBoxes() const;

    // An argument as a message can show it: at most limit characters, control characters as "?".
    static QString shown(QString argument, int limit);

    // The switches of this run (none until the entry function has set them).
    static const Switches &active();
    static void setActive(const Switches &switches);

private:
    QMap<QString, QString> m_values;
    QStringList m_given;
    QStringList m_ignored;
    QString m_error;
};
