/*
 * Checks the window itself without calling the cycle handler: its controls and geometry, start-up,
 * tray handling, the exit question, the log and the title. The tests find controls by object name
 * and call the public entry points directly, passing tray events in as message numbers. Effects
 * that come late, such as the menu after a single press or a title that trails its caption, need
 * the event loop, so those tests process events up to a deadline.
 */
#include <QAction>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include "StationFixture.h"
#include "station/Led.h"

using namespace stationtest;
using station::Main;

namespace {

struct ControlCase {
    const char* name;
    const char* className;
    const char* text;
    const char* toolTip;
    QRect pixels; // design twips / 15
};

// Lists and LEDs fall through to the empty string, which is what the table of controls expects of
// them. Check boxes and push buttons share the QAbstractButton branch.
QString textOf(QWidget* w)
{
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    return QString();
}

class MainWindow : public ::testing::Test, public WindowTest {};

TEST_F(MainWindow, HoldsEveryControlAsDesigned)
{
    // THra lies on top of L: the label runs from x 392 to 593 and the field from 528 to 553, which
    // is what the run of blanks in the label's text leaves room for.
    const ControlCase controls[] = {
        {"relojes", "QListWidget", "", "", {16, 24, 337, 264}},
        {"log", "QListWidget", "", "", {376, 24, 361, 264}},
        {"CLeer", "QPushButton", "Leer Relojes", "", {16, 296, 137, 33}},
        {"ChAuto", "QCheckBox", "Leer Automáticamente cada:", "", {176, 304, 161, 17}},
        {"TInt", "QLineEdit", "1", "60 para cada hora. 1440 para cada día.", {344, 296, 41, 25}},
        {"L", "QLabel", "minutos, empezando a las:              horas.", "", {392, 304, 201, 17}},
        {"THra", "QLineEdit", "0", "Escriba un número entre 0 y 23", {528, 296, 25, 25}},
        {"ledDB", "station::Led", "", "", {608, 304, 17, 17}},
        {"lDB", "QLabel", "BD", "", {632, 304, 25, 25}},
        {"ledReloj", "station::Led", "", "", {656, 304, 17, 17}},
        {"Label1", "QLabel", "Reloj", "", {680, 304, 33, 25}},
        {"ledCloud", "station::Led", "", "", {712, 304, 17, 17}},
    };
    for (const ControlCase& c : controls) {
        SCOPED_TRACE(c.name);
        auto* w = window->findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_NE(w, nullptr);
        // The meta-object gives the exact class, so a subclass with a meta-object of its own would
        // not pass for its base.
        EXPECT_STREQ(w->metaObject()->className(), c.className);
        EXPECT_EQ(textOf(w), QString::fromUtf8(c.text));
        EXPECT_EQ(w->toolTip(), QString::fromUtf8(c.toolTip));
        EXPECT_EQ(w->geometry(), c.pixels);
    }

    EXPECT_EQ(window->windowTitle(), QStringLiteral("KRONVIA Lectura de Relojes - Servidor"));
    EXPECT_EQ(window->size(), QSize(754, 339));
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_TRUE(window->findChild<QPushButton*>(QStringLiteral("CLeer"))->font().bold());
    EXPECT_TRUE(window->findChild<QCheckBox*>(QStringLiteral("ChAuto"))->isChecked());
    EXPECT_EQ(window->findChild<station::Led*>(QStringLiteral("ledDB"))->colour(), 255);
    EXPECT_EQ(window->findChild<station::Led*>(QStringLiteral("ledReloj"))->colour(), 255);
    EXPECT_EQ(window->findChild<station::Led*>(QStringLiteral("ledCloud"))->colour(), 12632064);

    auto* timer = window->findChild<QTimer*>(QStringLiteral("TProcess"));
    ASSERT_NE(timer, nullptr);
    // The timer has been running since construction, as start() is not called in this test.
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 1000);

    auto* menu = window->findChild<QMenu*>(QStringLiteral("MTray"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), QStringLiteral("TRAY"));
    // Other tests trigger the entries by index, so their order matters: 0 restores the window, 1
    // asks whether to exit.
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Maximizar"));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Cerrar"));
}

TEST_F(MainWindow, StartShowsTheSettingsAddsTheTrayIconAndMinimises)
{
    window->start(QStringLiteral("15"), QStringLiteral("6"));
    EXPECT_EQ(window->findChild<QLineEdit*>(QStringLiteral("TInt"))->text(), QStringLiteral("15"));
    EXPECT_EQ(window->findChild<QLineEdit*>(QStringLiteral("THra"))->text(), QStringLiteral("6"));

    auto* tray = window->findChild<QSystemTrayIcon*>();
    // The icon is a child of the window, which is how the exit tests can tell whether it is still
    // there.
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->toolTip(), QStringLiteral("KRONVIA Lectura de Relojes - Servidor"));
    EXPECT_TRUE(tray->isVisible());
    EXPECT_EQ(tray->contextMenu(), window->findChild<QMenu*>(QStringLiteral("MTray")));

    // The offscreen platform has no tray: the window stays reachable, minimised.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    // Qt counts a minimised window as visible. If it were hidden as well, there would be no tray
    // icon to bring it back with.
    EXPECT_TRUE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindow, TrayEventsOpenTheMenuOrRestoreTheWindow)
{
    // start() leaves the window minimised, a state the ignored codes below must not change.
    window->start(QStringLiteral("1"), QStringLiteral("0"));
    auto* menu = window->findChild<QMenu*>(QStringLiteral("MTray"));

    for (int code : {514, 512, 0}) {
        window->trayCallback(code);
        EXPECT_FALSE(menu->isVisible()) << code;
        EXPECT_TRUE(window->isMinimized()) << code;
    }
    // 516 opens the menu within the call itself, whereas 513 has to wait.
    window->trayCallback(516);
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
    // A left press opens it once the double-click interval has passed without a second press.
    window->trayCallback(513);
    EXPECT_FALSE(menu->isVisible());
    // The wait ends as soon as the menu shows; five seconds is only the limit for a failing run.
    // Events must be processed meanwhile, or the delayed opening could not happen.
    QDeadlineTimer deadline(5000);
    while (!menu->isVisible() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(menu->isVisible());
    menu->hide();

    // A double click (press, then the double-click event) restores without the menu.
    window->trayCallback(513);
    window->trayCallback(515);
    // Sleeps past the moment at which the first press would have opened the menu, then lets due
    // timers run. A menu that is still hidden shows that 515 called the opening off.
    QThread::msleep(QApplication::doubleClickInterval() + 100);
    QCoreApplication::processEvents();
    EXPECT_FALSE(menu->isVisible());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
    EXPECT_FALSE(window->isMaximized());

    window->setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(window->isMinimized());
    EXPECT_TRUE(window->isVisible()); // no tray here, so not hidden

    menu->actions()[0]->trigger(); // "Maximizar"
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindow, ExitQuestionNoKeepsEverything)
{
    window->start(QStringLiteral("1"), QStringLiteral("0"));
    // Brings the window back from its minimised start, so that closing is tried on a restored
    // window.
    window->trayCallback(515);
    prompts.answer = false;

    auto* menu = window->findChild<QMenu*>(QStringLiteral("MTray"));
    menu->actions()[1]->trigger(); // "Cerrar"
    // close() returns false when the window has ignored the close event.
    EXPECT_FALSE(window->close()); // the window's own close button

    // Two questions for two ways out, so neither route asks twice.
    EXPECT_EQ(prompts.questions, QStringList(2, QStringLiteral("Desea salir de la aplicación de lectura de relojes?")));
    EXPECT_TRUE(window->isVisible());
    ASSERT_NE(window->findChild<QSystemTrayIcon*>(), nullptr);
    EXPECT_TRUE(window->findChild<QSystemTrayIcon*>()->isVisible());
    EXPECT_FALSE(ended);
}

TEST_F(MainWindow, ExitQuestionYesRemovesTheIconAndEnds)
{
    for (bool fromMenu : {true, false}) {
        SCOPED_TRACE(fromMenu ? "Cerrar" : "close button");
        // A second window beside the fixture's own, so that each route starts with an empty
        // question list and `ended` false. While it lives it is the environment's view and its
        // directory the program directory.
        WindowTest t;
        t.window->start(QStringLiteral("1"), QStringLiteral("0"));
        t.prompts.answer = true;
        if (fromMenu)
            t.window->findChild<QMenu*>(QStringLiteral("MTray"))->actions()[1]->trigger();
        else
            t.window->close();
        // Exactly one question on either route, even if the menu entry goes on to close the
        // window.
        EXPECT_EQ(t.prompts.questions,
                  QStringList{QStringLiteral("Desea salir de la aplicación de lectura de relojes?")});
        // The icon has to be deleted by now, not just hidden, since findChild would still find a
        // hidden one.
        EXPECT_EQ(t.window->findChild<QSystemTrayIcon*>(), nullptr);
        EXPECT_TRUE(t.ended);
    }
}

TEST_F(MainWindow, ExitQuestionAsksInSpanish)
{
    // Builds the box without showing it, so its texts can be read without anyone answering.
    const auto box = station::yesNoBox(QString::fromUtf8(Main::kPreguntaSalir));
    EXPECT_EQ(box->text(), QStringLiteral("Desea salir de la aplicación de lectura de relojes?"));
    QStringList buttons;
    for (QAbstractButton* b : box->buttons())
        buttons << b->text();
    // The order of buttons in a message box depends on the platform, so the texts are sorted
    // before comparing.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("No"), QStringLiteral("Sí")}));
    EXPECT_EQ(box->button(QMessageBox::Yes)->text(), QStringLiteral("Sí"));
    EXPECT_EQ(box->button(QMessageBox::No)->text(), QStringLiteral("No"));
}

TEST_F(MainWindow, LabelTextsShowWholeInTheirBoxesAtTheDesignFont)
{
    auto* thra = window->findChild<QLineEdit*>(QStringLiteral("THra"));
    for (const char* name : {"L", "lDB", "Label1"}) {
        SCOPED_TRACE(name);
        auto* label = window->findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(label, nullptr);
        // The width check below speaks for the design font only if the label really uses the font
        // of the window.
        EXPECT_EQ(label->font().family(), window->font().family());
        EXPECT_EQ(label->font().pointSizeF(), window->font().pointSizeF());
        EXPECT_EQ(label->font().bold(), window->font().bold());
        const QFontMetricsF metrics(label->font());
        // contentsRect leaves out frame and margins, so this is the room the text really has.
        EXPECT_LE(metrics.horizontalAdvance(label->text()), label->contentsRect().width())
            << "the last character is cut";
    }
    // The blanks of L still leave the hour field's room: "horas." begins right of it.
    auto* l = window->findChild<QLabel*>(QStringLiteral("L"));
    // Cutting "horas." off the text and measuring the rest, blanks included, gives the x at which
    // that word begins.
    const qreal horas = l->x()
                        + QFontMetricsF(l->font()).horizontalAdvance(
                            l->text().chopped(QStringLiteral("horas.").size()));
    // QRect::right() is x + width - 1, here 528 + 25 - 1 = 552, the last pixel column of the
    // field.
    EXPECT_GE(horas, thra->geometry().right());
}

TEST_F(MainWindow, LogPutsTheNewestOnTopAndKeepsABoundedHistory)
{
    // Two lines more than the log keeps: "linea 1" and "linea 2" drop out at the bottom and "linea
    // 3" becomes the oldest.
    for (int i = 1; i <= Main::kMaxLineasLog + 2; ++i)
        window->addLogLine(QStringLiteral("linea %1").arg(i));
    const QStringList lines = logLines(*window);
    ASSERT_EQ(lines.size(), Main::kMaxLineasLog);
    EXPECT_EQ(lines.first(), QStringLiteral("linea %1").arg(Main::kMaxLineasLog + 2));
    EXPECT_EQ(lines.last(), QStringLiteral("linea 3"));
}

TEST_F(MainWindow, ViewOperationsReachTheCaptionAndClockIndicator)
{
    window->setCaption(QStringLiteral("Reloj Norte - Leido: 100, Nuevos: 3"));
    // No events have been processed since the call, so a single caption reaches the title at once.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Reloj Norte - Leido: 100, Nuevos: 3"));
    EXPECT_EQ(window->caption(), window->windowTitle());
    window->setClockLed(49152);
    EXPECT_EQ(window->findChild<station::Led*>(QStringLiteral("ledReloj"))->colour(), 49152);
}

// A reading changes the caption at every hundredth record: however close
// together the captions come, the title ends with the last one asked for.
TEST_F(MainWindow, TheTitleEndsWithTheLastOfCaptionsInQuickSuccession)
{
    for (int leidos = 100; leidos <= 5000; leidos += 100) {
        const QString caption = QStringLiteral("Reloj Norte - Leido: %1, Nuevos: 0").arg(leidos);
        window->setCaption(caption);
        // caption() gives the text last asked for straight away, even while the title may still
        // show an earlier one.
        EXPECT_EQ(window->caption(), caption);
    }
    QDeadlineTimer deadline(5000);
    // The title may catch up only through the event loop, so events are processed until both agree
    // or the deadline passes.
    while (window->windowTitle() != window->caption() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Reloj Norte - Leido: 5000, Nuevos: 0"));
}

} // namespace
