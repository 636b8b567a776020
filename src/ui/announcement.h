#pragma once

#include <QAccessible>

class QLabel;
class QWidget;

// Tells screen readers of changes a control does not report by itself.
class Announcement
{
public:
    // A failure shown in line (an alert, Accessibility::makeAlert): its new name, and its text as
    // a changed value, which UI Automation passes on as a notification that readers speak at
    // once. AT-SPI passes the name on (and Qt's bridge notes in its debug output that a line has
    // no value to change).
    static void alert(QLabel *line);
    // widget's description changed (a button that retries now carries the failure).
    static void descriptionChanged(QWidget *widget);
};
