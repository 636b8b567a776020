/*
 * Logs a procedure's steps at info level in its category and keeps the best-effort failures, which
 * notes() returns in order.
 */
#include "steplog.h"

#include <QDebug>

// The category is held by reference, so it must outlive this object.
StepLog::StepLog(const QLoggingCategory &category, const QString &what)
    : m_category(category)
    , m_what(what)
{
}

void StepLog::done(const QString &step) const
{
    if (m_category.isInfoEnabled())
        QMessageLogger(__FILE__, __LINE__, Q_FUNC_INFO, m_category.categoryName()).info().noquote() << "step done:" << step;
}

void StepLog::note(const QString &problem)
{
    if (m_category.isInfoEnabled())
        QMessageLogger(__FILE__, __LINE__, Q_FUNC_INFO, m_category.categoryName()).info().noquote()
            << QStringLiteral("step not done (best effort, %1 goes on):").arg(m_what) << problem;
    // The note is kept even when info logging is off, so notes() does not depend on the logging
    // setup.
    m_notes.append(problem);
}

QStringList StepLog::notes() const
{
    return m_notes;
}
