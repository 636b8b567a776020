/*
 * Installs a factory that gives the suite's windows, prompt, pane buttons and error lines their
 * own accessible interfaces, chosen by dynamic properties set on the controls. Marking a control
 * sets its property and then drops its cached interface, so the factory is asked again and sees
 * the mark; setExpanded changes the property later and tells readers.
 */
#include "accessibility.h"

#include "accessiblealert.h"
#include "accessibletoggle.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

namespace {
const char expandedProperty[] = "suiteExpanded";
const char alertProperty[] = "suiteAlert";

// Asked for every class of an object from the most derived up, before Qt's own factory.
QAccessibleInterface *suiteInterface(const QString &className, QObject *object)
{
    // Returning null lets Qt ask again with the next base class name, and then fall back to its
    // own factory.
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    // The prompt, then every other window of the suite; Qt would take either for a filler.
    if (className == QLatin1String("MsgBox"))
        return new QAccessibleWidget(widget, QAccessible::Dialog);
    if (className == QLatin1String("FramelessWindow"))
        return new QAccessibleWidget(widget, QAccessible::Window);
    // isValid, not toBool: a button marked collapsed holds false and must still get a toggle.
    if (className == QLatin1String("QPushButton") && widget->property(expandedProperty).isValid())
        return new AccessibleToggle(static_cast<QAbstractButton *>(widget), expandedProperty);
    if (className == QLatin1String("QLabel") && widget->property(alertProperty).toBool())
        return new AccessibleAlert(static_cast<QLabel *>(widget));
    return nullptr;
}
} // namespace

void Accessibility::install()
{
    // The static's initialiser runs only once, however often install is called, so the factory is
    // never installed twice.
    static const bool once = [] {
        QAccessible::installFactory(suiteInterface);
        return true;
    }();
    Q_UNUSED(once);
}

void Accessibility::remake(QWidget *widget)
{
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void Accessibility::makeExpandable(QAbstractButton *button, bool expanded)
{
    button->setProperty(expandedProperty, expanded);
    // The property is set before remake, so the factory finds it when the interface is made again.
    remake(button);
}

void Accessibility::setExpanded(QAbstractButton *button, bool expanded)
{
    if (button->property(expandedProperty).toBool() == expanded)
        return;
    button->setProperty(expandedProperty, expanded);
    QAccessible::State changed;
    // Both flags are named as changed, since one turns on as the other turns off.
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

bool Accessibility::isExpanded(const QAbstractButton *button)
{
    return button->property(expandedProperty).toBool();
}

void Accessibility::makeAlert(QLabel *line)
{
    line->setProperty(alertProperty, true);
    remake(line);
}
