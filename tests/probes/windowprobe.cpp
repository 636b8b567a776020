// Opens one window of the suite as its program does (the same scale settings, before the
// application object) and writes what a keyboard and screen-reader user meets there to a JSON
// file: tst_keyboard and tst_scaling read it. A process of its own per window, so that each runs
// at the scale its environment sets (QT_SCALE_FACTOR), and the three programs' windows, which
// share their class name, never meet in one executable.
//
//     windowprobe_PROGRAM OUTPUT.json window|custom|survey|installing|question|notice zh|en
//
// What a screen reader is told comes through Qt's accessibility interface, as the platform's
// bridge (AT-SPI, UI Automation) takes it: the tree of interfaces from the window down, and every
// event Qt hands on, caught by an update handler. Qt hands events on only while a reader is
// running; the probe says one is, through the platform's accessibility as the bridges do.
#include "basewidget.h"
#include "highdpi.h"
#include "msgbox.h"
#include "sandbox.h"
#include "servicestandin.h"
#include "startup.h"
#include "windowprobe.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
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
#include <QTimer>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <algorithm>
#include <cmath>

namespace {

// What a screen reader is told, in the order Qt hands it on.
QJsonArray events;

QString eventName(QAccessible::Event type)
{
    switch (type) {
    case QAccessible::Focus: return QStringLiteral("focus");
    case QAccessible::NameChanged: return QStringLiteral("name");
    case QAccessible::DescriptionChanged: return QStringLiteral("description");
    case QAccessible::ValueChanged: return QStringLiteral("value");
    case QAccessible::StateChanged: return QStringLiteral("state");
    case QAccessible::Alert: return QStringLiteral("alert");
    default: return QString();
    }
}

QJsonObject stateObject(const QAccessible::State &state)
{
    return QJsonObject{
        {QStringLiteral("invisible"), bool(state.invisible)},   {QStringLiteral("focusable"), bool(state.focusable)},
        {QStringLiteral("focused"), bool(state.focused)},       {QStringLiteral("disabled"), bool(state.disabled)},
        {QStringLiteral("checkable"), bool(state.checkable)},   {QStringLiteral("checked"), bool(state.checked)},
        {QStringLiteral("expandable"), bool(state.expandable)}, {QStringLiteral("expanded"), bool(state.expanded)},
        {QStringLiteral("collapsed"), bool(state.collapsed)},
    };
}

void recordEvent(QAccessibleEvent *event)
{
    const QString type = eventName(event->type());
    if (type.isEmpty())
        return;
    QJsonObject record{{QStringLiteral("type"), type},
                       {QStringLiteral("name"), event->object() ? event->object()->objectName() : QString()}};
    if (QAccessibleInterface *face = event->accessibleInterface()) {
        record.insert(QStringLiteral("text"), face->text(QAccessible::Name));
        record.insert(QStringLiteral("description"), face->text(QAccessible::Description));
        record.insert(QStringLiteral("state"), stateObject(face->state()));
    }
    if (auto *widget = qobject_cast<QWidget *>(event->object()))
        record.insert(QStringLiteral("visible"), widget->isVisible());
    if (event->type() == QAccessible::ValueChanged)
        record.insert(QStringLiteral("value"), static_cast<QAccessibleValueChangeEvent *>(event)->value().toString());
    if (event->type() == QAccessible::StateChanged)
        record.insert(QStringLiteral("changed"), stateObject(static_cast<QAccessibleStateChangeEvent *>(event)->changedStates()));
    events.append(record);
}

// As the platform's bridge does when a reader starts: Qt then makes its events and hands them to
// the handler instead of the bridge.
bool listenAsReader()
{
    QPlatformAccessibility *platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
    if (!platform)
        return false;
    platform->setActive(true);
    QAccessible::installUpdateHandler(recordEvent);
    return QAccessible::isActive();
}

QString roleName(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Window: return QStringLiteral("window");
    case QAccessible::Dialog: return QStringLiteral("dialog");
    case QAccessible::Client: return QStringLiteral("filler");
    case QAccessible::Grouping: return QStringLiteral("group");
    case QAccessible::AlertMessage: return QStringLiteral("alert");
    case QAccessible::Button: return QStringLiteral("button");
    case QAccessible::CheckBox: return QStringLiteral("check box");
    case QAccessible::StaticText: return QStringLiteral("text");
    case QAccessible::EditableText: return QStringLiteral("edit");
    case QAccessible::ProgressBar: return QStringLiteral("progress bar");
    case QAccessible::Graphic: return QStringLiteral("graphic");
    default: return QString::number(int(role));
    }
}

// Every interface below the window's, as a reader walks the tree: the control's object name,
// role, name, description, states, what labels it, and its place as the bridge reports it.
void walk(QAccessibleInterface *face, QJsonArray *tree, int depth = 0)
{
    if (!face || depth > 20)
        return;
    QJsonArray labelledBy;
    const auto labels = face->relations(QAccessible::Label);
    for (const auto &relation : labels) {
        if (relation.first && relation.first->object())
            labelledBy.append(relation.first->object()->objectName());
    }
    const QRect rect = face->rect();
    tree->append(QJsonObject{
        {QStringLiteral("name"), face->object() ? face->object()->objectName() : QString()},
        {QStringLiteral("parent"), face->parent() && face->parent()->object() ? face->parent()->object()->objectName() : QString()},
        {QStringLiteral("role"), roleName(face->role())},
        {QStringLiteral("accessibleName"), face->text(QAccessible::Name)},
        {QStringLiteral("description"), face->text(QAccessible::Description)},
        {QStringLiteral("state"), stateObject(face->state())},
        {QStringLiteral("labelledBy"), labelledBy},
        {QStringLiteral("rect"), QJsonArray{rect.x(), rect.y(), rect.width(), rect.height()}},
    });
    for (int i = 0; i < face->childCount(); ++i)
        walk(face->child(i), tree, depth + 1);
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

QString focusName()
{
    QWidget *focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QString();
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
    // The notes go with this call.
    QObject context;
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        QObject::disconnect(button, nullptr, window, nullptr);
        QObject::connect(button, &QAbstractButton::clicked, &context, [&pressed, button] { pressed = button->objectName(); });
    }
    QWidget *target = window->focusWidget() ? window->focusWidget() : window;
    QTest::keyClick(target, key);
    return pressed;
}

// WCAG's relative luminance of a colour and the contrast of two.
double luminance(QRgb colour)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) + 0.0722 * channel(qBlue(colour));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The focus indicator of every control the Tab key reaches, from two grabs of the window: the
// focus on the control before it, then on the control. Within the control's own area: how many
// pixels changed by at least 3:1 against what was there before (the indicator against what
// surrounds it), beside the pixels of a ring one pixel thick just inside the control's edge, the
// least an indicator around the whole control covers; and the strongest change.
QJsonArray focusIndicators(QWidget *window, const QJsonArray &chain)
{
    QList<QWidget *> controls;
    for (const QJsonValue &value : chain) {
        if (auto *control = window->findChild<QWidget *>(value.toObject().value(QStringLiteral("name")).toString()))
            controls.append(control);
    }
    const qreal ratio = window->devicePixelRatioF();
    QWidget *first = window->focusWidget();
    QJsonArray list;
    for (int i = 0; i < controls.size(); ++i) {
        QWidget *control = controls.at(i);
        QWidget *before = controls.size() > 1 ? controls.at((i + controls.size() - 1) % controls.size()) : window;
        before->setFocus(Qt::TabFocusReason);
        const QImage unfocused = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        control->setFocus(Qt::TabFocusReason);
        const QImage focused = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect area = QRect(QPointF(control->mapTo(window, QPoint(0, 0)) * ratio).toPoint(),
                                 QSizeF(control->size() * ratio).toSize())
                               .intersected(focused.rect());
        int strong = 0;
        double strongest = 1.0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const double change = contrast(unfocused.pixel(x, y), focused.pixel(x, y));
                strongest = std::max(strongest, change);
                if (change >= 3.0)
                    ++strong;
            }
        }
        const double ring = 2.0 * ((area.width() - 2 * ratio) + (area.height() - 2 * ratio)) * ratio;
        list.append(QJsonObject{{QStringLiteral("name"), control->objectName()},
                                {QStringLiteral("strong"), strong},
                                {QStringLiteral("ring"), qRound(ring)},
                                {QStringLiteral("strongest"), strongest}});
    }
    if (first)
        first->setFocus(Qt::OtherFocusReason);
    return list;
}

// The survey's reasons as the keyboard reaches them: from the first, Down and then Up through the
// group; Space on each in turn, with the commit button before and after.
QJsonObject surveyKeys(QWidget *window)
{
    auto *first = window->findChild<QAbstractButton *>(QStringLiteral("check1"));
    auto *commit = window->findChild<QAbstractButton *>(QStringLiteral("uninstall_commit"));
    QJsonObject keys;
    if (!first || !commit)
        return keys;
    const QList<QAbstractButton *> reasons = first->group()->buttons();
    QJsonArray texts;
    for (QAbstractButton *reason : reasons)
        texts.append(reason->text());
    keys.insert(QStringLiteral("texts"), texts);
    first->setFocus(Qt::TabFocusReason);
    for (const auto &walk : {std::make_pair(QStringLiteral("down"), Qt::Key_Down), std::make_pair(QStringLiteral("up"), Qt::Key_Up),
                             std::make_pair(QStringLiteral("right"), Qt::Key_Right), std::make_pair(QStringLiteral("left"), Qt::Key_Left)}) {
        QJsonArray visited{focusName()};
        for (int step = 0; step < reasons.size(); ++step) {
            QTest::keyClick(QApplication::focusWidget(), walk.second);
            visited.append(focusName());
        }
        keys.insert(walk.first, visited);
    }
    keys.insert(QStringLiteral("commitBefore"), commit->isEnabled());
    QJsonArray ticked;
    for (QAbstractButton *reason : reasons) {
        reason->setFocus(Qt::TabFocusReason);
        QTest::keyClick(reason, Qt::Key_Space);
        ticked.append(QJsonObject{{QStringLiteral("name"), reason->objectName()},
                                  {QStringLiteral("checked"), reason->isChecked()},
                                  {QStringLiteral("commit"), commit->isEnabled()}});
    }
    keys.insert(QStringLiteral("space"), ticked);
    return keys;
}

// The installer's work as a keyboard user starts it, Return on its main button, to its end:
// where the focus stands each time it moves and each time the progress moves, and whether that
// control shows.
QJsonObject installing(QWidget *window)
{
    QJsonArray focus;
    // The window's focus (the application's, since the window is active).
    const auto note = [&focus, window](const char *when) {
        QWidget *widget = window->focusWidget();
        focus.append(QJsonObject{{QStringLiteral("when"), QString::fromLatin1(when)},
                                 {QStringLiteral("name"), widget ? widget->objectName() : QString()},
                                 {QStringLiteral("visible"), widget && widget->isVisible()}});
    };
    QObject::connect(qApp, &QApplication::focusChanged, window, [&note] { note("focus moved"); });
    if (auto *bar = window->findChild<QProgressBar *>(QStringLiteral("progressBar")))
        QObject::connect(bar, &QProgressBar::valueChanged, window, [&note] { note("progress"); });
    QEventLoop loop;
    QObject::connect(window, SIGNAL(installationFinished()), &loop, SLOT(quit()));
    // A bound for an installation that hangs, not a measure.
    QTimer::singleShot(300000, &loop, &QEventLoop::quit);
    QTest::keyClick(window->focusWidget(), Qt::Key_Return);
    note("after Return");
    loop.exec();
    note("finished");
    QObject::disconnect(qApp, &QApplication::focusChanged, window, nullptr);
    return QJsonObject{{QStringLiteral("focus"), focus}};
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

    const bool listening = listenAsReader();
    Sandbox sandbox;
    // The survey's reasons and the installation's report go to the stand-in of the maker's
    // servers, here in this process.
    ServiceStandIn service;
    if (!service.start(0, sandbox.path(QStringLiteral("service-log.json"))))
        return 5;
    const QString serviceAddress = QStringLiteral("http://127.0.0.1:%1").arg(service.port());
    std::unique_ptr<QWidget> owned;
    QPointer<QWidget> window;
    QJsonObject work;
    if (kind == QLatin1String("question") || kind == QLatin1String("notice")) {
        // Shows itself, as a prompt does.
        auto *box = new MsgBox(kind == QLatin1String("notice") ? 1 : 2, chinese);
        box->setInfo(chinese ? QStringLiteral("客户端已安装，是否覆盖安装？")
                             : QStringLiteral("The client is already installed. Install it again?"));
        window = box;
    } else {
        owned = makeProgramWindow(sandbox, chinese, serviceAddress);
        window = owned.get();
        window->show();
        // The survey's reasons have come when the first reason no longer shows its placeholder.
        if (auto *reason = window->findChild<QAbstractButton *>(QStringLiteral("check1")))
            (void)QTest::qWaitFor([reason] { return reason->text() != QStringLiteral("无"); }, 60000);
        // The installer's options behind its "custom" toggle; the uninstaller's survey, which
        // its first button opens in a Chinese standard build; the installation itself.
        if (kind == QLatin1String("custom"))
            window->findChild<QAbstractButton *>(QStringLiteral("para"))->click();
        else if (kind == QLatin1String("survey"))
            window->findChild<QAbstractButton *>(QStringLiteral("uninstall"))->click();
    }
    // Laid out and polished; nothing here needs the screen to have drawn it (under wine a
    // translucent frameless window may never report that it was).
    QCoreApplication::processEvents();
    if (!window->isVisible())
        return 3;
    // The window a user works in is the active one, and its focus the application's: said here
    // rather than waited for (under wine without a window manager it comes late, or not at all).
    QApplication::setActiveWindow(window);
    if (kind == QLatin1String("installing"))
        work = installing(window);

    QJsonObject report;
    report.insert(QStringLiteral("listening"), listening);
    report.insert(QStringLiteral("width"), window->width());
    report.insert(QStringLiteral("height"), window->height());
    report.insert(QStringLiteral("ratio"), window->devicePixelRatioF());
    const QSize grabbed = window->grab().size();
    report.insert(QStringLiteral("pixelWidth"), grabbed.width());
    report.insert(QStringLiteral("pixelHeight"), grabbed.height());
    report.insert(QStringLiteral("closeImageExact"), closeImageExact(window, window->devicePixelRatioF()));
    report.insert(QStringLiteral("windowTitle"), window->windowTitle());
    report.insert(QStringLiteral("accessibleName"), accessibleText(window, QAccessible::Name));
    report.insert(QStringLiteral("accessibleDescription"), accessibleText(window, QAccessible::Description));
    QJsonArray tree;
    walk(QAccessible::queryAccessibleInterface(window), &tree);
    report.insert(QStringLiteral("tree"), tree);
    report.insert(QStringLiteral("focus"), focusName());
    const QJsonArray chain = tabChain(window);
    report.insert(QStringLiteral("tabChain"), chain);
    report.insert(QStringLiteral("controls"), namedControls(window));
    report.insert(QStringLiteral("texts"), texts(window));
    report.insert(QStringLiteral("work"), work);
    report.insert(QStringLiteral("events"), events);
    report.insert(QStringLiteral("focusIndicators"), focusIndicators(window, chain));
    // Last: the keys' own reactions are cut off from here on.
    report.insert(QStringLiteral("return"), buttonPressedBy(window, Qt::Key_Return));
    report.insert(QStringLiteral("escape"), buttonPressedBy(window, Qt::Key_Escape));
    if (kind == QLatin1String("survey"))
        report.insert(QStringLiteral("survey"), surveyKeys(window));

    QFile out(arguments.at(1));
    if (!out.open(QIODevice::WriteOnly))
        return 4;
    out.write(QJsonDocument(report).toJson());
    if (!owned)
        delete window;
    return 0;
}
