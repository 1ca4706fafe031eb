// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "app_setup.h"
#include "core/answer.h"
#include "core/ini_document.h"
#include "core/ip_address.h"
#include "core/lookup_address.h"
#include "fixed_font.h"
#include "support/app_window.h"
#include "support/captured_output.h"
#include "support/settings_text.h"
#include "support/work_dir.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFontInfo>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>

class TestWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startup_selects_stored_method_data();
    void startup_selects_stored_method();
    void startup_without_settings_file();
    void startup_after_a_failed_read_is_free();
    void startup_without_usable_icon_data();
    void startup_without_usable_icon();
    void icon_keeps_its_colours_data();
    void icon_keeps_its_colours();
    void qt_messages_stay_off_the_console();
    void window_layout_and_initial_state();
    void click_on_the_checked_method_runs_it_data();
    void click_on_the_checked_method_runs_it();
    void escape_closes_from_the_address_entry();
    void return_starts_nothing();
    void scroll_bar_follows_result_pane();
    void hovered_handle_stands_out_data();
    void hovered_handle_stands_out();
    void pane_shows_whole_rows();
    void window_keeps_its_size_data();
    void window_keeps_its_size();
    void long_messages_grow_the_window_data();
    void long_messages_grow_the_window();
    void messages_stand_out_data();
    void messages_stand_out();
    void result_pane_shows_its_focus_data();
    void result_pane_shows_its_focus();
    void result_pane_is_fixed_pitch();
    void fixed_pitch_font_data();
    void fixed_pitch_font();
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

QByteArray icon_bytes()
{
    QFile file(QStringLiteral(VARDELLE_SOURCE_DIR "/files/nuevo-logo-3.png"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no icon in the source tree");
    return file.readAll();
}

QByteArray png_bytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray png_of_size(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::darkGreen);
    return png_bytes(image);
}
} // namespace

void TestWindow::startup_without_usable_icon_data()
{
    // Empty: no file at all; "folder": a folder of that name.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("folder");
    const QByteArray whole = icon_bytes();
    QByteArray damaged = whole;
    for (qsizetype i = 200; i < 208; ++i)
        damaged[i] = char(~damaged[i]);
    QTest::addRow("absent") << QByteArray() << false;
    QTest::addRow("a folder") << QByteArray() << true;
    QTest::addRow("not an image") << QByteArray("[token]\nid = \n") << false;
    QTest::addRow("truncated") << whole.left(3000) << false;
    QTest::addRow("damaged image data") << damaged << false;
    QTest::addRow("signature only") << whole.left(8) << false;
    QTest::addRow("larger than an icon") << png_of_size(2048, 16) << false;
    QTest::addRow("a pixel wider than an icon") << png_of_size(1025, 16) << false;
    QTest::addRow("a pixel taller than an icon") << png_of_size(16, 1025) << false;
}

// A missing, unreadable or damaged icon gives windows without an icon and nothing else: no message
// and nothing on standard error, where the PNG library would report a damaged file itself.
void TestWindow::startup_without_usable_icon()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, folder);
    WorkDir dir;
    const QString path = QDir(dir.path()).filePath("files/nuevo-logo-3.png");
    QVERIFY(QFile::remove(path));
    if (folder)
        QVERIFY(QDir().mkdir(path));
    if (!bytes.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(record_message);
    const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
    CapturedOutput captured;
    {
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
    }
    QCOMPARE(captured.finish(), QByteArray());
    // The offscreen platform has warnings of its own; none may be about the icon.
    for (const QString &text : messages)
        QVERIFY2(!text.contains("nuevo-logo") && !text.contains("QIODevice") &&
                     !text.contains("png", Qt::CaseInsensitive),
                 qPrintable(text));
}

void TestWindow::icon_keeps_its_colours_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Reddish, half-transparent and opaque corners over a gradient, in several PNG layouts.
    QImage colours(24, 16, QImage::Format_ARGB32);
    for (int y = 0; y < colours.height(); ++y)
        for (int x = 0; x < colours.width(); ++x)
            colours.setPixel(x, y, qRgba(10 * x, 15 * y, 200 - 5 * x, x < 4 ? 128 : 255));
    QTest::addRow("as shipped") << icon_bytes();
    QTest::addRow("8 bits a channel") << png_bytes(colours);
    QTest::addRow("16 bits a channel") << png_bytes(colours.convertToFormat(QImage::Format_RGBA64));
    QTest::addRow("grey") << png_bytes(colours.convertToFormat(QImage::Format_Grayscale8));
    QTest::addRow("palette") << png_bytes(colours.convertToFormat(QImage::Format_Indexed8));
    QTest::addRow("as wide as an icon may be") << png_of_size(1024, 2);
    QTest::addRow("as tall as an icon may be") << png_of_size(2, 1024);
}

// The icon shows the colours and transparency that Qt's own reader finds in the file.
void TestWindow::icon_keeps_its_colours()
{
    QFETCH(QByteArray, bytes);
    WorkDir dir;
    QFile file(QDir(dir.path()).filePath("files/nuevo-logo-3.png"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    const QImage expected = QImage::fromData(bytes, "PNG").convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!expected.isNull());
    QApplication::setWindowIcon(QIcon()); // the icon of an earlier row

    AppWindow app;
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));
    QTRY_VERIFY_WITH_TIMEOUT(!app.window()->windowIcon().isNull(), 2000);
    const QIcon icon = QApplication::windowIcon();
    const QImage shown = icon.pixmap(icon.availableSizes().value(0))
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(shown.size(), expected.size());
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb a = shown.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            const int apart =
                std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                          std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            // Transparent pixels have no colour to keep; 16-bit samples may round either way.
            if (qAlpha(b) > 0 && apart > 2)
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3, not %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(a, 8, 16)
                                     .arg(b, 8, 16)));
        }
}

// The program writes nothing to a console, and neither do Qt's own warnings.
void TestWindow::qt_messages_stay_off_the_console()
{
    const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    CapturedOutput captured;
    {
        keep_messages_off_console();
        qDebug("a debug message");
        qWarning("a warning");
        qCritical("a critical message");
        QFile absent(QStringLiteral("files/no-such-file.png"));
        absent.peek(1); // Qt warns that the device is not open
        qInstallMessageHandler(previous);
    }
    QCOMPARE(captured.finish(), QByteArray());
}

void TestWindow::window_layout_and_initial_state()
{
    WorkDir dir;
    AppWindow app;
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));

    QCOMPARE(app.window()->windowTitle(), "Vardelle v-1.0");
    // The icon follows the first frame.
    QTRY_VERIFY_WITH_TIMEOUT(!app.window()->windowIcon().isNull(), 2000);
    QCOMPARE(app.window()->windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
    QCOMPARE(app.window()->minimumSize(), app.window()->maximumSize());
    // Small enough for a screen of 1024 by 600 under a title bar and a panel.
    QVERIFY2(app.window()->height() <= 540, qPrintable(QString::number(app.window()->height())));
    // Screen readers see an application window named by its title.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(app.window());
    QCOMPARE(accessible->role(), QAccessible::Window);
    QCOMPARE(accessible->text(QAccessible::Name), app.window()->windowTitle());
    for (const char *name : {"btnCopy", "btnClear", "btnPDF"})
        QVERIFY2(!app.find<QPushButton>(name)->isEnabled(), name);
    QCOMPARE(app.find<QLabel>("heading")->textFormat(), Qt::PlainText);
    QCOMPARE(app.find<QLabel>("msg")->textFormat(), Qt::PlainText);
    QVERIFY(app.find<QPlainTextEdit>("result")->isReadOnly());
    QVERIFY(QTest::qWaitForWindowActive(app.window()));
    QCOMPARE(QApplication::focusWidget(), app.find<QLineEdit>("ip"));
}

void TestWindow::click_on_the_checked_method_runs_it_data()
{
    QTest::addColumn<QByteArray>("conf");    // at start
    QTest::addColumn<QByteArray>("changed"); // written behind the window's back
    QTest::addColumn<QByteArray>("checked"); // the radio button shown checked, and clicked
    QTest::addRow("Free shown, file says True")
        << free_conf << token_conf << QByteArray("radioFree");
    QTest::addRow("Token shown, file says False")
        << token_conf << free_conf << QByteArray("radioToken");
}

// Another window or a hand edit changed the method in the file: a click on the method the window
// shows as checked writes it back, so the next search uses what is shown, and the red message
// of an earlier failure goes, as when switching.
void TestWindow::click_on_the_checked_method_runs_it()
{
    QFETCH(QByteArray, conf);
    QFETCH(QByteArray, changed);
    QFETCH(QByteArray, checked);
    WorkDir dir(conf);
    AppWindow app;
    auto *button = app.find<QRadioButton>(checked.constData());
    QVERIFY(button->isChecked());
    const bool token_mode = checked == "radioToken";
    dir.write_conf(changed);
    app.search("not an address");
    QCOMPARE(app.msg_colour(), QColor("red"));

    button->click();
    QVERIFY(button->isChecked());
    QCOMPARE(dir.conf(), conf);
    QCOMPARE(app.msg(), QString());
    QCOMPARE(app.find<QPushButton>("methodButton")->isEnabled(), token_mode);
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

namespace {
// WCAG's contrast ratio of two colours, from their relative luminance.
double contrast(QRgb a, QRgb b)
{
    const auto luminance = [](QRgb rgb) {
        const auto linear = [](int c) {
            const double v = c / 255.0;
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(qRed(rgb)) + 0.7152 * linear(qGreen(rgb)) +
               0.0722 * linear(qBlue(rgb));
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPalette palette_of(QColor window, QColor text)
{
    QPalette palette(window);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, text);
    return palette;
}
} // namespace

void TestWindow::hovered_handle_stands_out_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QPalette>("palette");
    // Fusion draws the trough in its own shade of the button colour; the Windows style (Qt's
    // other one, which the VNC platform uses) dots the light colour over the window colour.
    for (const char *style : {"Fusion", "Windows"}) {
        const std::unique_ptr<QStyle> made(QStyleFactory::create(QString::fromLatin1(style)));
        QTest::addRow("%s, light", style) << made->name() << made->standardPalette();
        QTest::addRow("%s, dark", style) << made->name() << QPalette(QColor(0x35, 0x35, 0x35));
        QTest::addRow("%s, green buttons", style) << made->name() << QPalette(QColor("green"));
    }
}

// While the pointer is over the scroll bar its handle is green and stands out from the trough by
// at least 3:1; once the pointer has left, the handle is the style's again. Measured on what is
// drawn.
void TestWindow::hovered_handle_stands_out()
{
    QFETCH(QString, style);
    QFETCH(QPalette, palette);
    const std::unique_ptr<QStyle> made(QStyleFactory::create(style));
    WorkDir dir;
    AppWindow app;
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));
    auto *scroll = app.find<QScrollBar>("scroll");
    auto *pane = app.find<QPlainTextEdit>("result");
    pane->setPlainText(QString(500, QLatin1Char('x')));
    QTRY_VERIFY(scroll->maximum() > 0);
    // Hovered once in the program's own style and palette: what was drawn then is not kept once
    // they change.
    QTest::mouseMove(scroll, scroll->rect().center());
    QTRY_VERIFY(scroll->underMouse());
    scroll->grab();
    QTest::mouseMove(pane, pane->rect().center());
    QTRY_VERIFY(!scroll->underMouse());
    scroll->setStyle(made.get());
    scroll->setPalette(palette);

    QStyleOptionSlider option;
    option.initFrom(scroll);
    option.orientation = Qt::Horizontal;
    option.minimum = scroll->minimum();
    option.maximum = scroll->maximum();
    option.sliderPosition = option.sliderValue = scroll->value();
    option.pageStep = scroll->pageStep();
    option.singleStep = scroll->singleStep();
    const QRect handle =
        made->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, scroll);
    const QRect groove =
        made->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, scroll);
    QVERIFY(handle.right() + 10 < groove.right());
    const QPoint trough((handle.right() + groove.right()) / 2, groove.center().y());
    const QRgb style_handle = scroll->grab().toImage().pixel(handle.center());
    // The bar as the screen shows it, so a change not painted there is seen too.
    const auto shown = [&] {
        const QPoint at = scroll->mapTo(app.window(), QPoint(0, 0));
        return QGuiApplication::primaryScreen()
            ->grabWindow(app.window()->winId(), at.x(), at.y(), scroll->width(), scroll->height())
            .toImage();
    };

    QTest::mouseMove(scroll, handle.center());
    QTRY_VERIFY(shown().pixel(handle.center()) != style_handle);
    const QImage drawn = shown();
    const QRgb handle_colour = drawn.pixel(handle.center());
    // The trough's mean over two pixels each way, as the eye sees the Windows style's dots.
    const QRgb trough_colour = drawn.copy(QRect(trough, QSize(2, 2)))
                                   .scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                   .pixel(0, 0);
    QVERIFY2(qGreen(handle_colour) > qRed(handle_colour) &&
                 qGreen(handle_colour) > qBlue(handle_colour),
             qPrintable(QColor(handle_colour).name()));
    QVERIFY2(contrast(handle_colour, trough_colour) >= 3,
             qPrintable(QStringLiteral("%1 on %2: %3:1")
                            .arg(QColor(handle_colour).name(), QColor(trough_colour).name())
                            .arg(contrast(handle_colour, trough_colour), 0, 'f', 2)));

    QTest::mouseMove(pane, pane->rect().center());
    QTRY_COMPARE(shown().pixel(handle.center()), style_handle);
}

// The pane is as high as 15 rows: the 15th shows whole, and no part of a 16th.
void TestWindow::pane_shows_whole_rows()
{
    WorkDir dir;
    AppWindow app;
    auto *pane = app.find<QPlainTextEdit>("result");
    QStringList rows;
    for (int i = 0; i < 20; ++i)
        rows << QStringLiteral("row %1").arg(i + 1);
    pane->setPlainText(rows.join('\n'));
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));
    const auto row_rect = [pane](int number) {
        QTextCursor cursor(pane->document()->findBlockByNumber(number - 1));
        return pane->cursorRect(cursor);
    };
    const int view = pane->viewport()->height();
    QVERIFY2(row_rect(15).bottom() < view, qPrintable(QString::number(row_rect(15).bottom())));
    QVERIFY2(row_rect(16).top() >= view,
             qPrintable(QStringLiteral("%1 in a view of %2").arg(row_rect(16).top()).arg(view)));
}

namespace {
// Where the window's rows stand: the window's size, the result pane and the action buttons.
QList<QRect> window_rows(const AppWindow &app)
{
    QList<QRect> rows{app.window()->rect()};
    for (const char *name : {"result", "scroll", "btnCopy", "btnClear", "btnPDF"}) {
        const auto *widget = app.find<QWidget>(name);
        rows << QRect(widget->mapTo(app.window(), QPoint(0, 0)), widget->size());
    }
    return rows;
}

// The failure a part of the program gives for input, as it words it.
template <typename Fail> QString failure(Fail fail)
{
    try {
        fail();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    qFatal("no failure");
}
} // namespace

void TestWindow::window_keeps_its_size_data()
{
    QTest::addColumn<QString>("message"); // null: "Result deleted."; empty: an address refused
    const auto url = [](const char *address, std::optional<std::string> token) {
        return "Error searching the IP:\nProblem with the request.\nURL: " +
               QString::fromStdString(core::lookup_address(Vardelle::url, address, token).shown);
    };
    QTest::addRow("one line") << QString();
    QTest::addRow("an address refused") << QString(""); // quoting 30 characters
    QTest::addRow("file missing")
        << "Problem reading config file:\nConfig file not exists: files/conf.ini";
    QTest::addRow("not public") << "Error searching the IP:\nThe IP is not public: 2001:db8::1";
    QTest::addRow("no token") << "Error searching the IP:\nYour Token ID is empty.";
    QTest::addRow("IPv4 refused with the token") << url("8.8.8.8", "token");
    QTest::addRow("IPv6 refused, free") << url("2606:4700:4700::1111", std::nullopt);
    QTest::addRow("timeout") << "Error searching the IP:\nConnection timed out after 5001 ms";
    QTest::addRow("not an object")
        << "Error searching the IP:\nthe answer is not a JSON object but an array";
    QTest::addRow("not a PDF") << "Error in PDF creation.\n Error: Only PDF files are allowed.";
    QTest::addRow("read-only folder")
        << "Problem updating Token:\nno new file can be made in the folder \"files\", so the "
           "settings file is left as it is: Permission denied";
    QTest::addRow("address of wide characters")
        << "Error searching the IP:\n" +
               failure([] { core::parse_address(QString(100, QChar(0x6771)).toStdString()); });
    QTest::addRow("address of emoji")
        << "Error searching the IP:\n" + failure([] {
               core::parse_address(QString::fromUtf8("👍").repeated(15).toStdString());
           });
    QTest::addRow("emoji in a refused answer")
        << QString::fromUtf8("Error searching the IP:\nsyntax error while parsing value - invalid "
                             "literal; last read: '\xf0\x9f\x91\x8d\xf0\x9f\x91\x8d'");
    QTest::addRow("direction control") << "Error searching the IP:\n" + failure([] {
                                              core::parse_address("\u202e2001:4860:4860::8888");
                                          });
    QTest::addRow("zone") << "Error searching the IP:\n" + failure([] {
                                 core::parse_address("fe80::a00:27ff:fe4e:66a1%enp0s3");
                             });
    QTest::addRow("key twice") << "Problem reading config file:\nline 3: key \"id\" appears "
                                  "twice in section \"token\"";
}

// The message line keeps room for three lines: each of the program's common messages leaves the
// window's size and the rows below it where they were, and shows whole.
void TestWindow::window_keeps_its_size()
{
    QFETCH(QString, message);
    WorkDir dir;
    AppWindow app;
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));
    auto *msg = app.find<MessageLine>("msg");
    const QList<QRect> before = window_rows(app);

    QColor colour("red");
    if (message.isNull()) {
        app.app()->buttons_action_state(true);
        app.find<QPushButton>("btnClear")->click();
        QCOMPARE(app.msg(), "Result deleted.");
        colour = QColor("green");
    } else if (message.isEmpty()) {
        app.search(QString(30, QLatin1Char('x')));
        QVERIFY(app.msg().startsWith("Error searching the IP:\nNot an IPv4 or IPv6 address: xxx"));
    } else {
        msg->show_message(message, colour);
    }
    QTest::qWait(50); // the layout settles through posted events
    QCOMPARE(window_rows(app), before);
    QCOMPARE(msg->width(), 300);
    QVERIFY(drawn_whole(*msg, colour));
}

void TestWindow::long_messages_grow_the_window_data()
{
    QTest::addColumn<QString>("message");
    const auto address = [](const QString &typed) {
        return "Error searching the IP:\n" +
               failure([&] { core::parse_address(typed.toStdString()); });
    };
    // The answer's description quotes up to 240 bytes of what was read.
    const auto broken_answer = [](const std::string &words) {
        std::string body = R"({"city": ")";
        while (body.size() < 1000)
            body += words;
        return "Error searching the IP:\n" +
               failure([&] { core::decode_answer(body + "\x01\"}"); });
    };
    QTest::addRow("refused answer") << broken_answer("Mountain View, California ");
    QTest::addRow("refused answer of wide letters") << broken_answer("WWWWWWWWWW");
    QTest::addRow("address of 64 letters") << address(QString(80, QLatin1Char('x')));
    QTest::addRow("address of wide letters") << address(QString(100, QLatin1Char('W')));
    QTest::addRow("settings folder")
        << "Problem updating Token:\nno new file can be made in the folder \"/home/" +
               QString(74, QLatin1Char('w')) +
               "\", so the settings file is left as it is: Permission denied";
}

// A longer message, rare, shows whole: the window grows while it shows, and comes back to its
// size with the next message.
void TestWindow::long_messages_grow_the_window()
{
    QFETCH(QString, message);
    WorkDir dir;
    AppWindow app;
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));
    auto *msg = app.find<MessageLine>("msg");
    const QList<QRect> before = window_rows(app);
    msg->show_message(message, QColor("red"));
    QTRY_VERIFY(app.window()->height() > before.front().height());
    QCOMPARE(msg->width(), 300);
    QCOMPARE(msg->text(), message);
    QVERIFY(drawn_whole(*msg, QColor("red")));
    QCOMPARE(app.window()->minimumSize(), app.window()->maximumSize());

    app.app()->buttons_action_state(true);
    app.find<QPushButton>("btnClear")->click();
    QTRY_COMPARE(window_rows(app), before);
}

void TestWindow::messages_stand_out_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("palette_changes_after");
    const QList<std::pair<const char *, QPalette>> palettes{
        {"default", QApplication::palette()},
        {"dark", palette_of(QColor(0x35, 0x35, 0x35), Qt::white)},
        {"high contrast, black", palette_of(Qt::black, Qt::white)},
        {"high contrast, white", palette_of(Qt::white, Qt::black)},
    };
    for (const auto &[name, palette] : palettes) {
        QTest::addRow("%s, green", name) << palette << true << false;
        QTest::addRow("%s, red", name) << palette << false << false;
    }
    QTest::addRow("dark after the message, green") << palettes[1].second << true << true;
}

// Success is green and failure red in every palette, in a shade that stands out from the window's
// background by at least WCAG's 4.5:1; measured on what is drawn.
void TestWindow::messages_stand_out()
{
    QFETCH(QPalette, palette);
    QFETCH(bool, success);
    QFETCH(bool, palette_changes_after);
    const QPalette before = QApplication::palette();
    const auto restore = qScopeGuard([before] { QApplication::setPalette(before); });
    WorkDir dir;
    AppWindow app;
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));
    auto *msg = app.find<QLabel>("msg");
    // Without antialiasing every pixel of a letter has the message's colour.
    QFont font = msg->font();
    font.setStyleStrategy(QFont::NoAntialias);
    msg->setFont(font);
    // The widgets take a new palette through posted events.
    const auto change_palette = [&] {
        QApplication::setPalette(palette);
        QTRY_COMPARE(msg->palette().color(QPalette::Window), palette.color(QPalette::Window));
    };
    if (!palette_changes_after)
        change_palette();

    if (success) {
        app.app()->buttons_action_state(true);
        app.find<QPushButton>("btnClear")->click();
    } else {
        app.search("not an address");
    }
    QCOMPARE(app.msg_colour(), QColor(success ? "green" : "red"));
    if (palette_changes_after)
        change_palette();

    const QImage shown = app.window()->grab(msg->geometry()).toImage();
    QHash<QRgb, int> counts;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            ++counts[shown.pixel(x, y) | 0xff000000];
    // Most pixels show the background; the letters are what stands out most from it.
    QRgb background = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(background))
            background = it.key();
    QCOMPARE(QColor(background), palette.color(QPalette::Window));
    QRgb text = background;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (contrast(it.key(), background) > contrast(text, background))
            text = it.key();
    QVERIFY2(text != background, "no message is drawn");
    const int own = success ? qGreen(text) : qRed(text);
    const int other = std::max(success ? qRed(text) : qGreen(text), qBlue(text));
    QVERIFY2(own > other,
             qPrintable(QColor(text).name() + " is not " + (success ? "green" : "red")));
    QVERIFY2(contrast(text, background) >= 4.5,
             qPrintable(QStringLiteral("%1 on %2: %3:1")
                            .arg(QColor(text).name(), QColor(background).name())
                            .arg(contrast(text, background), 0, 'f', 2)));
}

void TestWindow::result_pane_shows_its_focus_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::addRow("default") << QApplication::palette();
    QTest::addRow("dark") << palette_of(QColor(0x35, 0x35, 0x35), Qt::white);
    QTest::addRow("high contrast, black") << palette_of(Qt::black, Qt::white);
}

// With the keyboard focus, the pane's frame is marked, as a focused text field's is, in a colour
// that stands out from the window by at least 3:1 (WCAG's level for parts of a control).
void TestWindow::result_pane_shows_its_focus()
{
    QFETCH(QPalette, palette);
    const QPalette before = QApplication::palette();
    const auto restore = qScopeGuard([before] { QApplication::setPalette(before); });
    QApplication::setPalette(palette);
    WorkDir dir;
    AppWindow app;
    QVERIFY(QTest::qWaitForWindowActive(app.window()));
    auto *pane = app.find<QPlainTextEdit>("result");
    QTRY_COMPARE(pane->palette().color(QPalette::Window), palette.color(QPalette::Window));
    const QImage unfocused = pane->grab().toImage();
    pane->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(pane->hasFocus());
    const QImage focused = pane->grab().toImage();
    const QRgb window = palette.color(QPalette::Window).rgb();
    // Along each side of the frame, the mark and nothing else.
    for (const QPoint at : {QPoint(0, pane->height() / 2), QPoint(pane->width() / 2, 0),
                            QPoint(pane->width() - 1, pane->height() / 2),
                            QPoint(pane->width() / 2, pane->height() - 1)}) {
        QVERIFY(focused.pixel(at) != unfocused.pixel(at));
        QVERIFY2(contrast(focused.pixel(at), window) >= 3,
                 qPrintable(QStringLiteral("%1 on %2: %3:1")
                                .arg(QColor(focused.pixel(at)).name(), QColor(window).name())
                                .arg(contrast(focused.pixel(at), window), 0, 'f', 2)));
    }
    app.find<QLineEdit>("ip")->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(!pane->hasFocus());
    QCOMPARE(pane->grab().toImage(), unfocused);
}

// The two columns of the table line up: every character of the pane's font is as wide as any
// other, whatever this desktop names as its fixed font.
void TestWindow::result_pane_is_fixed_pitch()
{
    WorkDir dir;
    AppWindow app;
    const QFontMetrics metrics(app.find<QPlainTextEdit>("result")->font());
    const int width = metrics.horizontalAdvance(QLatin1Char('0'));
    for (const char *text : {"i", "W", ".", " ", "m"})
        QCOMPARE(metrics.horizontalAdvance(QLatin1String(text)), width);
}

void TestWindow::fixed_pitch_font_data()
{
    QTest::addColumn<QFont>("named");
    QTest::addColumn<bool>("kept");
    QTest::addRow("proportional sans") << QFont("DejaVu Sans", 11) << false;
    QTest::addRow("proportional serif, bold")
        << QFont("Liberation Serif", 14, QFont::Bold) << false;
    // The flag is what was asked for, not what the family is.
    QFont flagged("DejaVu Sans", 11);
    flagged.setFixedPitch(true);
    QTest::addRow("proportional sans flagged as fixed-pitch") << flagged << false;
    QTest::addRow("fixed") << QFont("Liberation Mono", 10) << true;
}

// A proportional font named as the fixed one gives way to a monospace family of its size; a
// fixed-pitch one is kept.
void TestWindow::fixed_pitch_font()
{
    QFETCH(QFont, named);
    QFETCH(bool, kept);
    QCOMPARE(QFontInfo(named).fixedPitch(), kept);
    const QFont font = ::fixed_pitch_font(named);
    QVERIFY(QFontInfo(font).fixedPitch());
    QCOMPARE(font.pointSize(), named.pointSize());
    QCOMPARE(font.weight(), named.weight());
    if (kept)
        QCOMPARE(font, named);
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
