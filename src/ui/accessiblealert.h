#pragma once

#include <QAccessibleWidget>

class QLabel;

// A line that tells what failed, as an alert: its text is its name, so that the name-change and
// value-change announcements carry it (see Announcement::alert).
class AccessibleAlert : public QAccessibleWidget
{
public:
    explicit AccessibleAlert(QLabel *line);

    QString text(QAccessible::Text which) const override;
};
