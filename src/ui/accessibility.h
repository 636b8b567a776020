#pragma once

class QAbstractButton;
class QLabel;
class QWidget;

// What a screen reader learns of the suite's own controls beyond what Qt's widgets tell by
// themselves: the frameless windows are windows (Qt takes a plain QWidget for a filler), the
// prompt is a dialog, a button that opens and closes a pane says whether it is open, and an error
// line is an alert.
class Accessibility
{
public:
    // Puts the suite's interfaces before Qt's. Once per process, before the first window.
    static void install();

    // button shows or hides a pane; expanded: the pane is open now.
    static void makeExpandable(QAbstractButton *button, bool expanded);
    // The pane has opened or closed: the state changes, and readers are told.
    static void setExpanded(QAbstractButton *button, bool expanded);
    static bool isExpanded(const QAbstractButton *button);

    // line shows what failed: read as an alert, its text as its name.
    static void makeAlert(QLabel *line);

private:
    // Qt makes a control's interface the first time anything asks (setting a text does), and
    // keeps it: a control marked later gets it made again.
    static void remake(QWidget *widget);
};
