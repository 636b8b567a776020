#include "announcement.h"

#include <QAccessible>
#include <QWidget>

namespace {
std::function<void(QWidget *)> &watcher()
{
    static std::function<void(QWidget *)> instance;
    return instance;
}
} // namespace

void Announcement::nameChanged(QWidget *widget)
{
    if (watcher())
        watcher()(widget);
    QAccessibleEvent event(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void Announcement::setWatcherForTesting(std::function<void(QWidget *)> watcher_)
{
    watcher() = std::move(watcher_);
}
