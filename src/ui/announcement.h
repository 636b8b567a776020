#pragma once

#include <functional>

class QWidget;

// Tells a screen reader that a control's name changed (an error line's new text), so that it
// says it at once. A label does not report its own new text.
class Announcement
{
public:
    static void nameChanged(QWidget *widget);

    // Tests watch what is announced: without a reader running, Qt passes nothing on, not even to
    // an update handler. Empty: nothing watches.
    static void setWatcherForTesting(std::function<void(QWidget *)> watcher);
};
