/*
 * Parses "/NAME" and "/NAME=value" arguments against a per-program table of known switches.
 * Accepted switches are stored in a map keyed by the upper-case name. A process-wide copy, set by
 * the entry function through setActive(), is what the rest of the program reads through active().
 * parse() clears all state first, so one object can be reused.
 */
#include "switches.h"


namespace {
// The switches each program knows; those that take a value, and whether they need one.
enum class Takes { Nothing, OptionalValue, Value };

// All three programs know SILENT, VERYSILENT, SUPPRESSMSGBOXES and LOG. Install adds DIR, NOICONS
// and NOAUTOSTART. Install and Update add LAUNCH, and only Update adds DOWNGRADE.
QMap<QString, Takes> known(Switches::Program program)
{
    QMap<QString, Takes> names = {
        {QStringLiteral("SILENT"), Takes::Nothing},
        {QStringLiteral("VERYSILENT"), Takes::Nothing},
        {QStringLiteral("SUPPRESSMSGBOXES"), Takes::Nothing},
        {QStringLiteral("LOG"), Takes::OptionalValue},
    };
    if (program == Switches::Program::Install) {
        names.insert(QStringLiteral("DIR"), Takes::Value);
        names.insert(QStringLiteral("NOICONS"), Takes::Nothing);
        names.insert(QStringLiteral("NOAUTOSTART"), Takes::Nothing);
    }
    if (program != Switches::Program::Uninstall)
        names.insert(QStringLiteral("LAUNCH"), Takes::Nothing);
    if (program == Switches::Program::Update)
        names.insert(QStringLiteral("DOWNGRADE"), Takes::Nothing);
    return names;
}

QString unquoted(QString value)
{
    // Only one pair of enclosing quotes is removed. A lone '"' is kept as it is.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        value = value.mid(1, value.size() - 2);
    return value;
}

Switches &activeSwitches()
{
    static Switches switches;
    return switches;
}
} // namespace

bool Switches::parse(const QStringList &arguments, Program program)
{
    const QMap<QString, Takes> names = known(program);
    m_values.clear();
    m_given.clear();
    m_ignored.clear();
    m_error.clear();
    for (const QString &argument : arguments) {
        m_given.append(argument);
        const int equals = argument.indexOf(QLatin1Char('='));
        // For example, "/dir=C:\x" has '=' at 4, and mid(1, 3) gives "dir", which becomes "DIR".
        // Without '=', mid(1, -1) takes the rest. A word without a leading slash, or "/=x", gets
        // an empty name and is ignored.
        const QString name = argument.startsWith(QLatin1Char('/')) ? argument.mid(1, equals < 0 ? -1 : equals - 1).toUpper()
                                                                   : QString();
        const auto takes = names.constFind(name);
        if (name.isEmpty() || takes == names.constEnd()) {
            m_ignored.append(argument);
            continue;
        }
        QString failure;
        // Checks run in this order: a value where none goes, a missing or empty value (so
        // "/DIR=\"\"" fails), then a repeat. "/log" and "/LOG" count as the same switch, and on a
        // repeat the first value stays. An OptionalValue such as "/LOG=" is stored with an empty
        // value.
        if (equals >= 0 && *takes == Takes::Nothing)
            failure = QStringLiteral("the switch /%1 takes no value").arg(name);
        else if (*takes == Takes::Value && (equals < 0 || unquoted(argument.mid(equals + 1)).isEmpty()))
            failure = QStringLiteral("the switch /%1 needs a value").arg(name);
        else if (m_values.contains(name))
            failure = QStringLiteral("the switch /%1 is given twice").arg(name);
        if (!failure.isEmpty()) {
            // Only the first failure is reported. Later switches are still read.
            if (m_error.isEmpty())
                m_error = failure;
            continue;
        }
        m_values.insert(name, equals < 0 ? QString() : unquoted(argument.mid(equals + 1)));
    }
    return m_error.isEmpty();
}

QString Switches::shown(QString argument, int limit)
{
    // The text is cut to its first limit characters, and then the ellipsis is added.
    if (argument.size() > limit)
        argument = argument.left(limit) + QStringLiteral("…");
    for (QChar &c : argument) {
        // Only characters below 0x20 are replaced.
        if (c.unicode() < 0x20)
            c = QLatin1Char('?');
    }
    return argument;
}

QString Switches::error() const
{
    return m_error;
}

QStringList Switches::ignored() const
{
    return m_ignored;
}

bool Switches::has(const QString &name) const
{
    // Lookup ignores case because the keys were stored upper-case.
    return m_values.contains(name.toUpper());
}

QString Switches::value(const QString &name) const
{
    return m_values.value(name.toUpper());
}

QStringList Switches::given() const
{
    return m_given;
}

bool Switches::silent() const
{
    // VERYSILENT implies SILENT.
    return has(QStringLiteral("SILENT")) || verySilent();
}

bool Switches::verySilent() const
{
    return has(QStringLiteral("VERYSILENT"));
}

bool Switches::suppressMsgBoxes() const
{
    return has(QStringLiteral("SUPPRESSMSGBOXES"));
}

const Switches &Switches::active()
{
    return activeSwitches();
}

void Switches::setActive(const Switches &switches)
{
    activeSwitches() = switches;
}
