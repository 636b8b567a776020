/*
 * Presents a pane button as expandable, reading its expanded property on every state query so a
 * change needs no new interface, and offers a press action that clicks it when enabled.
 */
#include "accessibletoggle.h"

#include <QAbstractButton>

AccessibleToggle::AccessibleToggle(QAbstractButton *button, const char *expandedProperty)
    : QAccessibleWidget(button, QAccessible::Button)
    , m_expandedProperty(expandedProperty)
{
}

QAbstractButton *AccessibleToggle::button() const
{
    return static_cast<QAbstractButton *>(widget());
}

QString AccessibleToggle::text(QAccessible::Text which) const
{
    // The suite's button texts carry no mnemonics: the text is the name.
    if (which == QAccessible::Name && button()->accessibleName().isEmpty())
        return button()->text();
    return QAccessibleWidget::text(which);
}

QAccessible::State AccessibleToggle::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    // The property named at construction; a button without it reads as collapsed.
    const bool expanded = button()->property(m_expandedProperty).toBool();
    state.expandable = true;
    state.expanded = expanded;
    state.collapsed = !expanded;
    state.pressed = button()->isDown();
    return state;
}

QStringList AccessibleToggle::actionNames() const
{
    QStringList names;
    if (widget()->isEnabled())
        names.append(pressAction());
    // Press comes first, ahead of the base class's actions.
    return names + QAccessibleWidget::actionNames();
}

void AccessibleToggle::doAction(const QString &name)
{
    // A disabled button does not click; the request goes on to the base class.
    if (name == pressAction() && widget()->isEnabled())
        button()->click();
    else
        QAccessibleWidget::doAction(name);
}
