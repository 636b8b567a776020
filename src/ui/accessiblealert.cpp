/*
 * Gives an error line the alert role and, when it has no name of its own, its text as name.
 */
#include "accessiblealert.h"

#include <QLabel>

AccessibleAlert::AccessibleAlert(QLabel *line)
    : QAccessibleWidget(line, QAccessible::AlertMessage)
{
}

QString AccessibleAlert::text(QAccessible::Text which) const
{
    if (which == QAccessible::Name && widget()->accessibleName().isEmpty())
        return static_cast<QLabel *>(widget())->text();
    return QAccessibleWidget::text(which);
}
