// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "support/app_window.h"
#include "support/settings_text.h"
#include "support/test_util.h"
#include "support/work_dir.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>

namespace {

// Searches follow this prefix with more text, so checks use startsWith.
const QString not_an_address = "Error searching the IP:\nNot an IPv4 or IPv6 address";

// Key presses take the road of real input: shortcuts first, then the focused widget of the active
// window, which is where a modal dialog blocks them.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QWidget *active = QApplication::activeWindow();
    // QVERIFY returns only from press, so the caller carries on after the failure is recorded.
    QVERIFY(active && active->windowHandle());
    QTest::keyClick(active->windowHandle(), key, modifiers);
}

QString focused()
{
    QWidget *widget = QApplication::focusWidget();
    // "(none)" keeps a comparison readable when no widget has the focus.
    return widget ? widget->objectName() : QStringLiteral("(none)");
}

// Presses Tab (or Shift+Tab) until the focus is back where it started; the names on the way.
QStringList walk(bool forward)
{
    const QString start = focused();
    QStringList names{start};
    // Thirty presses bound a cycle that never comes back to the start. The list begins and ends
    // with the start, as the expected orders do.
    for (int i = 0; i < 30; ++i) {
        press(Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
        names << focused();
        if (names.constLast() == start)
            break;
    }
    return names;
}

// A Shift+Tab walk must visit the forward stops in reverse, with the start at both ends.
QStringList reversed(QStringList names)
{
    std::reverse(names.begin(), names.end());
    return names;
}

QDialog *modal()
{
    // Null when no modal widget is active or it is not a QDialog.
    return qobject_cast<QDialog *>(QApplication::activeModalWidget());
}

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void main_window_tab_order_data();
    void main_window_tab_order();
    void dialog_tab_order();
    void space_presses_the_focused_button();
    void arrows_choose_the_method();
    void arrows_scroll_the_result();
    void return_starts_nothing_data();
    void return_starts_nothing();
    void return_starts_nothing_in_the_dialog();
};

void TestKeyboard::main_window_tab_order_data()
{
    QTest::addColumn<QByteArray>("conf");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("choose"); // a method clicked before the walk, if any
    // The order walk(true) must produce, starting and ending at "ip".
    QTest::addColumn<QStringList>("order");
    // Disabled buttons are passed over. The two methods are one stop, the checked one; the arrow
    // keys move between them.
    QTest::addRow("token mode, with a result")
        << token_conf << true << QString()
        << QStringList{"ip",     "btnSearch",  "result",       "btnCopy", "btnClear",
                       "btnPDF", "radioToken", "methodButton", "ip"};
    // With no result, btnCopy, btnClear and btnPDF are not stops, and in free mode methodButton is
    // not one either.
    QTest::addRow("free mode, nothing found yet")
        << free_conf << false << QString()
        << QStringList{"ip", "btnSearch", "result", "radioFree", "ip"};
    // Clicking a method gives the same order as starting in that mode.
    QTest::addRow("token mode, then Free clicked")
        << token_conf << false << QString("radioFree")
        << QStringList{"ip", "btnSearch", "result", "radioFree", "ip"};
    QTest::addRow("free mode, then Token clicked")
        << free_conf << false << QString("radioToken")
        << QStringList{"ip", "btnSearch", "result", "radioToken", "methodButton", "ip"};
}

void TestKeyboard::main_window_tab_order()
{
    QFETCH(QByteArray, conf);
    QFETCH(bool, result);
    QFETCH(QString, choose);
    QFETCH(QStringList, order);
    WorkDir dir(conf);
    AppWindow app;
    // Enables the result buttons as a finished search would, adding btnCopy, btnClear and btnPDF
    // to the walk.
    if (result)
        app.app()->buttons_action_state(true);
    QVERIFY(QTest::qWaitForWindowActive(app.window()));
    if (!choose.isEmpty()) {
        auto *method = app.find<QRadioButton>(choose.toLatin1().constData());
        QTest::mouseClick(method, Qt::LeftButton);
        QVERIFY(method->isChecked());
        // The click gives the radio button the focus, but the walk must start from "ip".
        app.find<QLineEdit>("ip")->setFocus();
    }
    QCOMPARE(focused(), "ip");

    QCOMPARE(walk(true), order);
    QCOMPARE(walk(false), reversed(order));
    QVERIFY(app.open());
}

void TestKeyboard::dialog_tab_order()
{
    WorkDir dir(token_conf);
    AppWindow app;
    QVERIFY(QTest::qWaitForWindowActive(app.window()));
    // Space on the focused method button opens the token dialog as a modal.
    app.find<QPushButton>("methodButton")->setFocus();
    press(Qt::Key_Space);
    QVERIFY(modal());
    // The dialog becomes the active window later, so QTRY_COMPARE waits for it.
    QTRY_COMPARE(QApplication::activeWindow(), modal());
    QCOMPARE(focused(), "newToken");

    // The masked old token is never a stop: there is nothing to do in it.
    const QStringList order{"newToken", "btnUpdateToken", "btnDeleteToken", "btnCancel",
                            "newToken"};
    QCOMPARE(walk(true), order);
    QCOMPARE(walk(false), reversed(order));
}

void TestKeyboard::space_presses_the_focused_button()
{
    WorkDir dir(token_conf);
    AppWindow app;
    QVERIFY(QTest::qWaitForWindowActive(app.window()));
    QTest::keyClicks(app.find<QLineEdit>("ip"), "not an ip");

    press(Qt::Key_Tab);
    QCOMPARE(focused(), "btnSearch");
    // The search refuses the typed text and shows the error message.
    press(Qt::Key_Space);
    QVERIFY2(app.msg().startsWith(not_an_address), qPrintable(app.msg()));

    // Back past the address entry.
    press(Qt::Key_Tab, Qt::ShiftModifier);
    press(Qt::Key_Tab, Qt::ShiftModifier);
    // Focus was on btnSearch: one Shift+Tab goes to "ip", and the next wraps to the last stop of
    // token mode, methodButton.
    QCOMPARE(focused(), "methodButton");
    press(Qt::Key_Space);
    QDialog *dialog = modal();
    QVERIFY(dialog);
    QTRY_COMPARE(QApplication::activeWindow(), dialog);

    // Typed into newToken, which has the dialog's focus.
    QTest::keyClicks(QApplication::focusWidget(), "n3w");
    press(Qt::Key_Tab);
    QCOMPARE(focused(), "btnUpdateToken");
    press(Qt::Key_Space);
    QTRY_VERIFY(!modal());
    // Update writes the new token and keeps use on; the dialog closes first.
    QCOMPARE(dir.conf(), QByteArray("[token]\nid = n3w\nuse = True\n"));
    QCOMPARE(app.msg(), "Token updated.");
}

void TestKeyboard::arrows_choose_the_method()
{
    WorkDir dir(token_conf);
    AppWindow app;
    QVERIFY(QTest::qWaitForWindowActive(app.window()));
    app.find<QRadioButton>("radioToken")->setFocus();

    // Right moves the focus and the check together, saves free_conf at once and disables
    // methodButton.
    press(Qt::Key_Right);
    QCOMPARE(focused(), "radioFree");
    QVERIFY(app.find<QRadioButton>("radioFree")->isChecked());
    QCOMPARE(dir.conf(), free_conf);
    QVERIFY(!app.find<QPushButton>("methodButton")->isEnabled());

    press(Qt::Key_Left);
    QCOMPARE(focused(), "radioToken");
    QVERIFY(app.find<QRadioButton>("radioToken")->isChecked());
    QCOMPARE(dir.conf(), token_conf);
    QVERIFY(app.find<QPushButton>("methodButton")->isEnabled());

    // Out of the group and back: the focus returns to the method chosen.
    press(Qt::Key_Right);
    // From radioFree, Shift+Tab leaves the group, and Tab returns to the checked radioFree rather
    // than radioToken.
    press(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(focused(), "result");
    press(Qt::Key_Tab);
    QCOMPARE(focused(), "radioFree");
}

// The separate scroll bar is not a stop of its own: it follows the pane, which the arrows scroll.
void TestKeyboard::arrows_scroll_the_result()
{
    WorkDir dir;
    AppWindow app;
    QVERIFY(QTest::qWaitForWindowActive(app.window()));
    auto *pane = app.find<QPlainTextEdit>("result");
    auto *scroll = app.find<QScrollBar>("scroll");
    // One line of 500 characters is wider than the pane, so a horizontal scroll range appears once
    // the layout runs.
    pane->setPlainText(QString(500, QLatin1Char('x')));
    QTRY_VERIFY(scroll->maximum() > 0);
    pane->setFocus();

    press(Qt::Key_Right);
    press(Qt::Key_Right);
    QVERIFY(scroll->value() > 0);
    // The separate bar mirrors the pane's own horizontal bar.
    QCOMPARE(scroll->value(), pane->horizontalScrollBar()->value());
    press(Qt::Key_Left);
    press(Qt::Key_Left);
    // Two Left presses undo the two Right presses, back to 0.
    QCOMPARE(scroll->value(), 0);
}

void TestKeyboard::return_starts_nothing_data()
{
    QTest::addColumn<QString>("focus");
    // Every stop of the token-mode window with a result.
    for (const char *name : {"ip", "btnSearch", "result", "btnCopy", "btnClear", "btnPDF",
                             "radioToken", "methodButton"})
        QTest::addRow("%s", name) << QString::fromLatin1(name);
}

// Every control is given something to act on, so a press that did anything would show.
void TestKeyboard::return_starts_nothing()
{
    QFETCH(QString, focus);
    WorkDir dir(token_conf);
    bool asked = false;
    Vardelle::Services services = nowhere();
    // Records any request for a PDF path, so a PDF export started by a key would show in asked.
    services.ask_pdf_path = [&asked] {
        asked = true;
        return QString();
    };
    AppWindow app(services);
    QVERIFY(QTest::qWaitForWindowActive(app.window()));
    auto *pane = app.find<QPlainTextEdit>("result");
    pane->setPlainText("ip  8.8.8.8");
    app.app()->buttons_action_state(true);
    QTest::keyClicks(app.find<QLineEdit>("ip"), "not an ip");
    app.window()->findChild<QWidget *>(focus)->setFocus();
    QCOMPARE(focused(), focus);

    // Return and Enter are each pressed plainly and with the keypad modifier: four presses per
    // control.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        press(key);
        press(key, Qt::KeypadModifier);
    }
    // Nothing may have changed: no message, the same pane text and entry text, no dialog, no PDF
    // request and the same settings.
    QCOMPARE(app.msg(), QString());
    QCOMPARE(app.pane(), "ip  8.8.8.8");
    QCOMPARE(app.find<QLineEdit>("ip")->text(), "not an ip");
    QVERIFY(!modal());
    QVERIFY(!asked);
    QCOMPARE(dir.conf(), token_conf);
    QVERIFY(app.open());
}

void TestKeyboard::return_starts_nothing_in_the_dialog()
{
    WorkDir dir(token_conf);
    AppWindow app;
    QVERIFY(QTest::qWaitForWindowActive(app.window()));
    app.find<QPushButton>("methodButton")->click();
    QDialog *dialog = modal();
    QVERIFY(dialog);
    QTRY_COMPARE(QApplication::activeWindow(), dialog);
    QTest::keyClicks(QApplication::focusWidget(), "n3w");

    // QDialog presses its default button on Return; here every stop must leave the dialog open and
    // the settings unwritten.
    for (const char *name : {"newToken", "btnUpdateToken", "btnDeleteToken", "btnCancel"}) {
        dialog->findChild<QWidget *>(QString::fromLatin1(name))->setFocus();
        QCOMPARE(focused(), name);
        press(Qt::Key_Return);
        press(Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(modal(), dialog);
    }
    QCOMPARE(dir.conf(), token_conf);
    QCOMPARE(app.msg(), QString());
}

// A full application object is created, which the widgets need.
QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
