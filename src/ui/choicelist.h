#pragma once

#include <QObject>

class QAbstractButton;
class QButtonGroup;

// The options of a button group that is not exclusive (check boxes, such as the reasons a server
// fills in), reached by the keyboard as users of check-box groups expect: every option is a Tab
// stop, the arrow keys move through them in the group's order (Down and Right forward, Up and
// Left back), Space ticks the one in focus. Qt treats every button group as a radio group: the
// button that takes the focus takes the Tab stop from the others, and its arrow keys reach only
// buttons that still have one, so that only the first option was ever reached.
class ChoiceList : public QObject
{
    Q_OBJECT
public:
    // Watches the group's buttons as they are now; a child of the group.
    explicit ChoiceList(QButtonGroup *group);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Every option a Tab stop again.
    void keepTabStops();
    // The shown and enabled option step places away from from in the group's order; null when
    // there is none.
    QAbstractButton *neighbour(QAbstractButton *from, int step) const;

    QButtonGroup *m_group;
    // Inside the focused button's own handling of its focus.
    bool m_passing = false;
};
