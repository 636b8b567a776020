/*
 * Makes the options of a non-exclusive button group reachable by keyboard. The constructor filters
 * every button's events and makes each one a Tab stop. On focus-in the filter lets the button
 * handle its focus itself, then gives the other options their Tab stops back. Plain arrow keys
 * become moves to the next shown, enabled option in the group's order.
 */
#include "choicelist.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QKeyEvent>

ChoiceList::ChoiceList(QButtonGroup *group)
    : QObject(group)
    , m_group(group)
{
    for (QAbstractButton *button : group->buttons())
        button->installEventFilter(this);
    keepTabStops();
}

void ChoiceList::keepTabStops()
{
    for (QAbstractButton *button : m_group->buttons())
        button->setFocusPolicy(Qt::StrongFocus);
}

QAbstractButton *ChoiceList::neighbour(QAbstractButton *from, int step) const
{
    const QList<QAbstractButton *> buttons = m_group->buttons();
    // Starts one place past from and skips hidden or disabled options: with from at 2, step -1 and
    // option 1 hidden, it tries 1, then 0.
    for (int i = buttons.indexOf(from) + step; i >= 0 && i < buttons.size(); i += step) {
        if (buttons.at(i)->isVisible() && buttons.at(i)->isEnabled())
            return buttons.at(i);
    }
    return nullptr;
}

bool ChoiceList::eventFilter(QObject *watched, QEvent *event)
{
    auto *button = qobject_cast<QAbstractButton *>(watched);
    // While m_passing is set, the re-sent FocusIn reaches the button unfiltered instead of being
    // caught again.
    if (!button || m_passing)
        return false;
    if (event->type() == QEvent::FocusIn) {
        // The button handles its focus (and strips the other options' Tab stops), then they get
        // them back before any key can walk the chain.
        m_passing = true;
        QCoreApplication::sendEvent(button, event);
        m_passing = false;
        keepTabStops();
        return true;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // Keypad arrows carry KeypadModifier and still count as plain; Shift or Ctrl arrows go to the
    // button.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    int step = 0;
    switch (key->key()) {
    case Qt::Key_Down:
    case Qt::Key_Right:
        step = 1;
        break;
    case Qt::Key_Up:
    case Qt::Key_Left:
        step = -1;
        break;
    default:
        return false;
    }
    // At either end the focus stays where it is.
    if (QAbstractButton *next = neighbour(button, step))
        next->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Arrows are consumed even at an end, so the button's own radio-style movement never runs.
    return true;
}
