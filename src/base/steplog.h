#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

// The record of a procedure's steps in the run log: each step done, and each best-effort step
// that was not done (kept as a note, and the procedure goes on). what names the procedure in the
// notes' line ("the installation", "the removal").
class StepLog
{
public:
    StepLog(const QLoggingCategory &category, const QString &what);

    void done(const QString &step) const;
    void note(const QString &problem);
    // The notes, in their order.
    QStringList notes() const;

private:
    const QLoggingCategory &m_category;
    QString m_what;
    QStringList m_notes;
};
