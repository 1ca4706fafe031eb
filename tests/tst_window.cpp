// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "support/app_window.h"
#include "support/work_dir.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryFile>

#include <cstdio>

#include <unistd.h>

class TestWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startup_selects_stored_method_data();
    void startup_selects_stored_method();
    void startup_without_settings_file();
    void startup_after_a_failed_read_is_free();
    void startup_without_icon_file();
    void qt_messages_stay_off_the_console();
    void window_layout_and_initial_state();
    void escape_closes_from_the_address_entry();
    void return_starts_nothing();
    void scroll_bar_follows_result_pane();
    void long_message_shows_whole();
};

void TestWindow::startup_selects_stored_method_data()
{
    QTest::addColumn<QByteArray>("use");
    QTest::addColumn<bool>("token_mode");
    QTest::addRow("True") << QByteArray("True") << true;
    QTest::addRow("lower-case true") << QByteArray("true") << false;
    QTest::addRow("yes") << QByteArray("yes") << false;
    QTest::addRow("empty") << QByteArray("") << false;
    QTest::addRow("False") << QByteArray("False") << false;
}

void TestWindow::startup_selects_stored_method()
{
    QFETCH(QByteArray, use);
    QFETCH(bool, token_mode);
    WorkDir dir("[token]\nid = abc\nuse = " + use + "\n");
    AppWindow app;

    QCOMPARE(app.find<QRadioButton>("radioToken")->isChecked(), token_mode);
    QCOMPARE(app.find<QRadioButton>("radioFree")->isChecked(), !token_mode);
    QCOMPARE(app.find<QPushButton>("methodButton")->isEnabled(), token_mode);
    QCOMPARE(app.msg(), QString());
    const QByteArray written = token_mode ? "True" : "False";
    QCOMPARE(dir.conf(), "[token]\nid = abc\nuse = " + written + "\n");
}

void TestWindow::startup_without_settings_file()
{
    WorkDir dir;
    QFile::remove(dir.conf_path());
    AppWindow app;

    QVERIFY(app.window()->isVisible());
    QCOMPARE(app.msg(), "Problem reading config file:\nConfig file not exists: files/conf.ini");
    QCOMPARE(app.msg_colour(), QColor("red"));
    QVERIFY(app.find<QRadioButton>("radioFree")->isChecked());
    QVERIFY(!app.find<QPushButton>("methodButton")->isEnabled());
    QVERIFY(!QFile::exists(dir.conf_path()));
}

// What was read before the failure does not count: "use = True" above the bad line selects
// nothing.
void TestWindow::startup_after_a_failed_read_is_free()
{
    const QByteArray conf = "[token]\nid = abc\nuse = True\nnot a setting\n";
    WorkDir dir(conf);
    AppWindow app;

    QCOMPARE(app.msg(),
             "Problem reading config file:\nline 4: expected \"key = value\" or \"[section]\"");
    QVERIFY(app.find<QRadioButton>("radioFree")->isChecked());
    QVERIFY(!app.find<QPushButton>("methodButton")->isEnabled());
    QCOMPARE(dir.conf(), conf);
}

namespace {
QStringList messages;
void record_message(QtMsgType, const QMessageLogContext &, const QString &text)
{
    messages << text;
}
} // namespace

void TestWindow::startup_without_icon_file()
{
    WorkDir dir;
    QVERIFY(QFile::remove(QDir(dir.path()).filePath("files/nuevo-logo-3.png")));
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(record_message);
    const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
    AppWindow app;
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));
    // A window opened by the user takes the icon at once, so it has been read (or not) by now.
    app.find<QRadioButton>("radioToken")->click();
    app.find<QPushButton>("methodButton")->click();
    QWidget *dialog = QApplication::activeModalWidget();
    QVERIFY(dialog);
    QVERIFY(dialog->windowIcon().isNull());
    dialog->close();

    QVERIFY(QApplication::windowIcon().isNull());
    QCOMPARE(app.msg(), QString());
    // The offscreen platform has warnings of its own; none may be about the icon.
    for (const QString &text : messages)
        QVERIFY2(!text.contains("nuevo-logo") && !text.contains("QIODevice"), qPrintable(text));
}

// The program writes nothing to a console, and neither do Qt's own warnings.
void TestWindow::qt_messages_stay_off_the_console()
{
    QTemporaryFile captured;
    QVERIFY(captured.open());
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    QVERIFY(saved >= 0);
    QVERIFY(::dup2(captured.handle(), STDERR_FILENO) >= 0);
    const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    {
        Vardelle::keep_messages_off_console();
        qDebug("a debug message");
        qWarning("a warning");
        qCritical("a critical message");
        QFile absent(QStringLiteral("files/no-such-file.png"));
        absent.peek(1); // Qt warns that the device is not open
        qInstallMessageHandler(previous);
    }
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    captured.seek(0);
    QCOMPARE(captured.readAll(), QByteArray());
}

void TestWindow::window_layout_and_initial_state()
{
    WorkDir dir;
    AppWindow app;
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));

    QCOMPARE(app.window()->windowTitle(), "Vardelle v-1.0");
    // The icon follows the first frame.
    QTRY_VERIFY(!app.window()->windowIcon().isNull());
    QCOMPARE(app.window()->windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
    QCOMPARE(app.window()->minimumSize(), app.window()->maximumSize());
    // Screen readers see an application window named by its title.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(app.window());
    QCOMPARE(accessible->role(), QAccessible::Window);
    QCOMPARE(accessible->text(QAccessible::Name), "Vardelle v-1.0");
    for (const char *name : {"btnCopy", "btnClear", "btnPDF"})
        QVERIFY2(!app.find<QPushButton>(name)->isEnabled(), name);
    QCOMPARE(app.find<QLabel>("heading")->textFormat(), Qt::PlainText);
    QCOMPARE(app.find<QLabel>("msg")->textFormat(), Qt::PlainText);
    QVERIFY(app.find<QPlainTextEdit>("result")->isReadOnly());
    QVERIFY(QTest::qWaitForWindowActive(app.window()));
    QCOMPARE(QApplication::focusWidget(), app.find<QLineEdit>("ip"));
}

void TestWindow::escape_closes_from_the_address_entry()
{
    WorkDir dir;
    AppWindow app;
    QVERIFY(QTest::qWaitForWindowActive(app.window()));
    auto *ip = app.find<QLineEdit>("ip");
    QTest::keyClicks(ip, "8.8.");
    QTest::keyClick(ip, Qt::Key_Escape);
    QTRY_VERIFY(!app.open());
}

void TestWindow::return_starts_nothing()
{
    WorkDir dir;
    AppWindow app;
    auto *ip = app.find<QLineEdit>("ip");
    QTest::keyClicks(ip, "10.0.0.1");
    QTest::keyClick(ip, Qt::Key_Return);
    QCOMPARE(ip->text(), "10.0.0.1");
    QCOMPARE(app.msg(), QString());
}

void TestWindow::scroll_bar_follows_result_pane()
{
    WorkDir dir;
    AppWindow app;
    auto *pane = app.find<QPlainTextEdit>("result");
    auto *scroll = app.find<QScrollBar>("scroll");
    pane->setPlainText(QString(500, QLatin1Char('x')));
    QTRY_VERIFY(scroll->maximum() > 0);
    QCOMPARE(scroll->maximum(), pane->horizontalScrollBar()->maximum());

    scroll->setValue(40);
    QCOMPARE(pane->horizontalScrollBar()->value(), 40);
    pane->horizontalScrollBar()->setValue(scroll->maximum());
    QCOMPARE(scroll->value(), scroll->maximum());
}

// A word wider than the 300-pixel line (a refused paste, a URL) breaks inside; nothing is cut off.
void TestWindow::long_message_shows_whole()
{
    WorkDir dir;
    AppWindow app;
    auto *msg = app.find<QLabel>("msg");
    const int line = msg->fontMetrics().height();
    QCOMPARE(msg->height(), line);

    QTest::keyClicks(app.find<QLineEdit>("ip"), QString(80, QLatin1Char('x')));
    app.find<QPushButton>("btnSearch")->click();
    QVERIFY(app.msg().startsWith("Error searching the IP:\nNot an IPv4 or IPv6 address: xxx"));
    QTRY_VERIFY(msg->height() >= 3 * line);
    QCOMPARE(msg->width(), 300);
    QCOMPARE(msg->height(), msg->sizeHint().height());
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
