#include "framelesswindow.h"

#include "accessibility.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QtMath>

static void initCommonResources()
{
    static const bool once = [] {
        Q_INIT_RESOURCE(common);
        return true;
    }();
    Q_UNUSED(once);
}

FramelessWindow::FramelessWindow(QWidget *parent)
    : QWidget(parent)
{
    // The images of every window come from the common resources, which a static library does not
    // register by itself.
    initCommonResources();
    // Before anything asks for this window's interface: readers take it for a window, not a filler.
    Accessibility::install();
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    setAttribute(Qt::WA_TranslucentBackground);
}

FramelessWindow::~FramelessWindow() = default;

void FramelessWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && canDrag(event))
        dragOffset = event->globalPos() - pos();
    QWidget::mousePressEvent(event);
}

void FramelessWindow::mouseMoveEvent(QMouseEvent *event)
{
    // A press on the window's leftmost column gives x = 0, which reads as "no drag"; kept so,
    // since every window of the suite has a 3-pixel transparent band there.
    if (dragOffset.x() != 0)
        move(event->globalPos() - dragOffset);
    QWidget::mouseMoveEvent(event);
}

void FramelessWindow::mouseReleaseEvent(QMouseEvent *)
{
    dragOffset = QPoint();
}

void FramelessWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A soft shadow in the transparent 3-pixel band: outer outlines fade out.
    for (int i = 0; i < 3; ++i) {
        const int inset = 3 - i;
        painter.setPen(QPen(QColor(40, 40, 40, static_cast<int>(150 - 70 * qSqrt(i))), 1));
        painter.drawRoundedRect(QRect(inset, inset, width() - 2 * inset, height() - 2 * inset), 1, 1, Qt::RelativeSize);
    }
}

bool FramelessWindow::canDrag(QMouseEvent *)
{
    return true;
}

namespace {
QAbstractButton *firstShown(const QWidget *window, const QList<QPointer<QAbstractButton>> &buttons)
{
    for (const QPointer<QAbstractButton> &button : buttons) {
        if (button && button->isVisibleTo(window) && button->isEnabled())
            return button;
    }
    return nullptr;
}
} // namespace

void FramelessWindow::setKeyButtons(const QList<QAbstractButton *> &accept, const QList<QAbstractButton *> &cancel)
{
    m_acceptButtons.clear();
    m_cancelButtons.clear();
    for (QAbstractButton *button : accept)
        m_acceptButtons.append(button);
    for (QAbstractButton *button : cancel)
        m_cancelButtons.append(button);
}

void FramelessWindow::holdFocusDuringWork(QWidget *indicator)
{
    indicator->setFocusPolicy(Qt::TabFocus);
    indicator->setFocus(Qt::OtherFocusReason);
}

void FramelessWindow::releaseWorkFocus(QWidget *indicator)
{
    const bool held = indicator->hasFocus();
    indicator->setFocusPolicy(Qt::NoFocus);
    // Hidden, it would keep the focus where nothing else can take it.
    if (held)
        setFocus(Qt::OtherFocusReason);
}

void FramelessWindow::keyPressEvent(QKeyEvent *event)
{
    // Outside a dialog a push button lets Return pass, and nothing takes Esc: both end up here.
    QAbstractButton *target = nullptr;
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            auto *focused = qobject_cast<QPushButton *>(focusWidget());
            target = focused && focused->isVisibleTo(this) && focused->isEnabled() ? focused : firstShown(this, m_acceptButtons);
        } else if (event->key() == Qt::Key_Escape) {
            target = firstShown(this, m_cancelButtons);
        }
    }
    if (!target) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    target->click();
}
