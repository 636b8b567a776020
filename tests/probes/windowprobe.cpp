// Opens one window of the suite as its program does (the same scale settings, before the
// application object) and writes what a keyboard and screen-reader user meets there to a JSON
// file: tst_keyboard and tst_scaling read it. A process of its own per window, so that each runs
// at the scale its environment sets (QT_SCALE_FACTOR), and the three programs' windows, which
// share their class name, never meet in one executable.
//
//     windowprobe_PROGRAM OUTPUT.json window|custom|survey|question|notice zh|en
#include "announcement.h"
#include "basewidget.h"
#include "highdpi.h"
#include "msgbox.h"
#include "sandbox.h"
#include "startup.h"
#include "windowprobe.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPainter>
#include <QProgressBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextEdit>

namespace {

// What a screen reader is told of a label whose text changes, as it is told.
QJsonArray announced;

void noteAnnouncement(QWidget *widget)
{
    if (auto *label = qobject_cast<QLabel *>(widget))
        announced.append(QJsonObject{{QStringLiteral("name"), label->objectName()}, {QStringLiteral("text"), label->text()}});
}

QString accessibleText(QWidget *widget, QAccessible::Text which)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(which) : QString();
}

// Whole inside the window and inside every parent on the way: nothing of it is cut off.
bool liesInside(QWidget *widget, QWidget *window)
{
    const QRect rect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    for (QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        const QRect area(parent == window ? QPoint(0, 0) : parent->mapTo(window, QPoint(0, 0)), parent->size());
        if (!area.contains(rect))
            return false;
        if (parent == window)
            break;
    }
    return true;
}

QString ownText(QWidget *widget)
{
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->text();
    return QString();
}

QJsonObject control(QWidget *widget, QWidget *window)
{
    return QJsonObject{
        {QStringLiteral("name"), widget->objectName()},
        {QStringLiteral("class"), QString::fromLatin1(widget->metaObject()->className())},
        {QStringLiteral("inside"), liesInside(widget, window)},
        {QStringLiteral("visible"), widget->isVisible()},
        {QStringLiteral("text"), ownText(widget)},
        {QStringLiteral("accessibleName"), accessibleText(widget, QAccessible::Name)},
    };
}

// The focus chain as the Tab key walks it, from the control that holds the focus when the window
// opens, once round.
QJsonArray tabChain(QWidget *window)
{
    QJsonArray chain;
    QWidget *first = window->focusWidget();
    QWidget *current = first;
    for (int step = 0; current && step < 40; ++step) {
        chain.append(control(current, window));
        QTest::keyClick(current, Qt::Key_Tab);
        current = window->focusWidget();
        if (current == first)
            break;
    }
    if (first)
        first->setFocus(Qt::OtherFocusReason);
    return chain;
}

// Controls a reader must name, shown or not: buttons, fields, text areas, progress bars.
QJsonArray namedControls(QWidget *window)
{
    QJsonArray controls;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (qobject_cast<QAbstractButton *>(widget) || qobject_cast<QLineEdit *>(widget)
            || qobject_cast<QTextEdit *>(widget) || qobject_cast<QProgressBar *>(widget))
            controls.append(control(widget, window));
    }
    return controls;
}

// Every shown text of a label or check box beside the room it has.
QJsonArray texts(QWidget *window)
{
    QJsonArray list;
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        const QRect room = label->contentsRect();
        const QFontMetrics metrics = label->fontMetrics();
        const int needed = label->wordWrap() ? metrics.boundingRect(room, Qt::TextWordWrap, label->text()).height()
                                             : metrics.horizontalAdvance(label->text());
        list.append(QJsonObject{{QStringLiteral("name"), label->objectName()},
                                {QStringLiteral("needed"), needed},
                                {QStringLiteral("room"), label->wordWrap() ? room.height() : room.width()}});
    }
    for (QCheckBox *box : window->findChildren<QCheckBox *>()) {
        if (!box->isVisible() || box->text().isEmpty())
            continue;
        // The text's room: what the box leaves beside its indicator.
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const QRect room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        list.append(QJsonObject{{QStringLiteral("name"), box->objectName()},
                                {QStringLiteral("needed"), box->fontMetrics().horizontalAdvance(box->text())},
                                {QStringLiteral("room"), room.width()}});
    }
    return list;
}

// Whether the close button shows its image pixel for pixel from the file for this scale
// (close.png at 1x, close@2x.png at 2x) rather than one resampled from the other.
bool closeImageExact(QWidget *window, qreal ratio)
{
    QWidget *button = window->findChild<QWidget *>(QStringLiteral("closeBtn"));
    if (!button)
        button = window->findChild<QWidget *>(QStringLiteral("closeButton"));
    const QString file = ratio >= 2 ? QStringLiteral(":/close@2x.png") : QStringLiteral(":/close.png");
    QImage image(file);
    // Compared pixel for pixel: the @2x file's own ratio would halve it when drawn.
    image.setDevicePixelRatio(1);
    if (!button || !button->isVisible() || image.isNull())
        return false;
    const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QRect area(button->mapTo(window, QPoint(0, 0)) * ratio, button->size() * ratio);
    const QImage shown = shot.copy(area);
    // The image, centred on the button's own background as the style sheet lays it.
    QImage expected(shown.size(), QImage::Format_ARGB32);
    expected.fill(shown.pixel(0, 0));
    QPainter painter(&expected);
    painter.drawImage((expected.width() - image.width()) / 2, (expected.height() - image.height()) / 2, image);
    painter.end();
    // Blending the edges' alpha may round a level or two either way; a resampled image misses
    // by far more on every edge.
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QColor a = shown.pixelColor(x, y);
            const QColor b = expected.pixelColor(x, y);
            if (qAbs(a.red() - b.red()) > 4 || qAbs(a.green() - b.green()) > 4 || qAbs(a.blue() - b.blue()) > 4)
                return false;
        }
    }
    return true;
}

// Which button a key presses: the window's own reactions are cut off first, so a key that would
// install, remove or close only leaves its name here.
QString buttonPressedBy(QWidget *window, Qt::Key key)
{
    QString pressed;
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        QObject::disconnect(button, nullptr, window, nullptr);
        QObject::connect(button, &QAbstractButton::clicked, window, [&pressed, button] { pressed = button->objectName(); });
    }
    QWidget *target = window->focusWidget() ? window->focusWidget() : window;
    QTest::keyClick(target, key);
    return pressed;
}

} // namespace

int main(int argc, char *argv[])
{
    HighDpi::prepare();
    QApplication app(argc, argv);
    Startup::setApplicationFont();
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4)
        return 2;
    const QString kind = arguments.at(2);
    const bool chinese = arguments.at(3) == QLatin1String("zh");

    Announcement::setWatcherForTesting(noteAnnouncement);
    Sandbox sandbox;
    std::unique_ptr<QWidget> owned;
    QPointer<QWidget> window;
    if (kind == QLatin1String("window") || kind == QLatin1String("custom") || kind == QLatin1String("survey")) {
        owned = makeProgramWindow(sandbox, chinese);
        window = owned.get();
        window->show();
        // The installer's options behind its "custom" toggle; the uninstaller's survey, which
        // its first button opens in a Chinese standard build.
        if (kind == QLatin1String("custom"))
            window->findChild<QAbstractButton *>(QStringLiteral("para"))->click();
        else if (kind == QLatin1String("survey"))
            window->findChild<QAbstractButton *>(QStringLiteral("uninstall"))->click();
    } else {
        // Shows itself, as a prompt does.
        auto *box = new MsgBox(kind == QLatin1String("notice") ? 1 : 2, chinese);
        box->setInfo(chinese ? QStringLiteral("客户端已安装，是否覆盖安装？")
                             : QStringLiteral("The client is already installed. Install it again?"));
        window = box;
    }
    // Laid out and polished; nothing here needs the screen to have drawn it (under wine a
    // translucent frameless window may never report that it was).
    QCoreApplication::processEvents();
    if (!window->isVisible())
        return 3;

    QJsonObject report;
    report.insert(QStringLiteral("width"), window->width());
    report.insert(QStringLiteral("height"), window->height());
    report.insert(QStringLiteral("ratio"), window->devicePixelRatioF());
    const QSize grabbed = window->grab().size();
    report.insert(QStringLiteral("pixelWidth"), grabbed.width());
    report.insert(QStringLiteral("pixelHeight"), grabbed.height());
    report.insert(QStringLiteral("closeImageExact"), closeImageExact(window, window->devicePixelRatioF()));
    report.insert(QStringLiteral("accessibleName"), accessibleText(window, QAccessible::Name));
    report.insert(QStringLiteral("accessibleDescription"), accessibleText(window, QAccessible::Description));
    report.insert(QStringLiteral("tabChain"), tabChain(window));
    report.insert(QStringLiteral("controls"), namedControls(window));
    report.insert(QStringLiteral("texts"), texts(window));
    report.insert(QStringLiteral("announced"), announced);
    report.insert(QStringLiteral("return"), buttonPressedBy(window, Qt::Key_Return));
    report.insert(QStringLiteral("escape"), buttonPressedBy(window, Qt::Key_Escape));

    QFile out(arguments.at(1));
    if (!out.open(QIODevice::WriteOnly))
        return 4;
    out.write(QJsonDocument(report).toJson());
    if (!owned)
        delete window;
    return 0;
}
