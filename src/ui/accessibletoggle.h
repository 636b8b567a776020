#pragma once

#include <QAccessibleWidget>

class QAbstractButton;

// A push button that shows or hides a pane, as readers know such buttons: expandable, and
// expanded or collapsed by the button's property of that name. Qt's own button interface has no
// such state.
class AccessibleToggle : public QAccessibleWidget
{
public:
    AccessibleToggle(QAbstractButton *button, const char *expandedProperty);

    QString text(QAccessible::Text which) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString &name) override;

private:
    QAbstractButton *button() const;

    const char *m_expandedProperty;
};
