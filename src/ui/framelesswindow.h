#pragma once

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QWidget>

class QAbstractButton;

// The frame every window of the suite shares, and nothing else: frameless, with a painted soft
// outline in a transparent 3-pixel band, dragged by any press that canDrag() accepts. It loads no
// branding and no settings, so a window built on it alone (a prompt) can always be shown.
class FramelessWindow : public QWidget
{
    Q_OBJECT
public:
    explicit FramelessWindow(QWidget *parent = nullptr);
    ~FramelessWindow() override;

    // Where the press that started the drag lay, relative to the window; null when no drag runs.
    QPoint dragOffset;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    virtual bool canDrag(QMouseEvent *event);
    void keyPressEvent(QKeyEvent *event) override;

    // What Return and Esc press, as a dialog's default and cancel buttons do: the first button of
    // each list that shows and takes clicks (pages and states show different ones). Return on a
    // focused push button presses that button.
    void setKeyButtons(const QList<QAbstractButton *> &accept, const QList<QAbstractButton *> &cancel);

    // While work runs, the controls that started it are hidden: the focus, and with it a screen
    // reader's and a magnifier's, stands on the work's progress indicator, which takes the focus
    // for that time (shown before it is called).
    void holdFocusDuringWork(QWidget *indicator);
    // The work is over: the indicator no longer takes the focus; the window holds it if the
    // indicator did, until the caller gives it to the new main button.
    void releaseWorkFocus(QWidget *indicator);

private:
    QList<QPointer<QAbstractButton>> m_acceptButtons;
    QList<QPointer<QAbstractButton>> m_cancelButtons;
};
