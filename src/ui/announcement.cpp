/*
 * Raises accessibility events for changes Qt does not report: an alert's new name and its text as
 * a value, and a description change.
 */
#include "announcement.h"

#include <QLabel>

void Announcement::alert(QLabel *line)
{
    // A label reports no new text of its own.
    QAccessibleEvent named(line, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    QAccessibleValueChangeEvent told(line, line->text());
    QAccessible::updateAccessibility(&told);
}

void Announcement::descriptionChanged(QWidget *widget)
{
    QAccessibleEvent event(widget, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}
