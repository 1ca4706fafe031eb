// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include "main_window.h"
#include "message_line.h"
#include "result_pane.h"
#include "support/local_socket.h"
#include "vardelle.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextLayout>
#include <QtTest>

#include <algorithm>
#include <utility>

// Where a test's lookups go when it names no server: a local port held open that never accepts,
// so a lookup that should not have been made fails within its bounds and never leaves the machine.
inline Vardelle::Services nowhere()
{
    static LocalSocket silent(true);
    return Vardelle::Services{.base_url = silent.base_url(),
                              .http = {.connect_timeout_ms = 1000, .total_timeout_ms = 2000}};
}

// The cursor the application shows now: the override cursor, else the arrow.
inline Qt::CursorShape shown_cursor()
{
    const QCursor *shown = QApplication::overrideCursor();
    return shown ? shown->shape() : Qt::ArrowCursor;
}

// The text as plain characters, laid out as the message line lays out its lines (centred, each
// paragraph wrapped at its width, one font height apart), in its font, in the readable shade of
// colour on its background: what the line must draw. Also the height the text takes.
inline std::pair<QImage, qreal> drawn_plainly(const MessageLine &line, const QString &text,
                                              const QColor &colour)
{
    QImage image(line.size(), QImage::Format_RGB32);
    const QColor background = line.palette().color(QPalette::Window);
    image.fill(background);
    QPainter painter(&image);
    painter.setPen(readable_shade(colour, background, 4.5));
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Lines one font height apart, each baseline at the font's ascent.
    const QFontMetricsF metrics(line.font());
    qreal top = 0;
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, line.font());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
            row.setLineWidth(MessageLine::wrap_width);
            row.setPosition(QPointF(0, top + metrics.ascent() - row.ascent()));
            top += metrics.height();
        }
        layout.endLayout();
        layout.draw(&painter, QPointF(0, 0));
    }
    return {image, top};
}

// Whether the message line draws its whole text, in colour: it is as high as the text's lines at
// least, and draws just what plain text laid out alike would.
inline bool drawn_whole(MessageLine &line, const QColor &colour)
{
    const auto [expected, height] = drawn_plainly(line, line.text(), colour);
    return line.height() >= height &&
           line.grab().toImage().convertToFormat(QImage::Format_RGB32) == expected;
}

// The main window with its application object, shown, as the program starts it; closed at the end
// of the test if it is still open.
class AppWindow
{
public:
    explicit AppWindow(Vardelle::Services services = nowhere()) : window_(new MainWindow)
    {
        app_ = new Vardelle(window_, std::move(services));
        window_->show();
    }
    ~AppWindow() { delete window_.data(); }
    AppWindow(const AppWindow &) = delete;
    AppWindow &operator=(const AppWindow &) = delete;

    QWidget *window() const { return window_; }
    Vardelle *app() const { return app_; }
    bool open() const { return !window_.isNull(); }

    template <typename T> T *find(const char *name) const
    {
        T *child = window_->findChild<T *>(QString::fromLatin1(name));
        if (!child)
            qFatal("no child widget named %s", name);
        return child;
    }

    QString msg() const { return find<QLabel>("msg")->text(); }
    // The pane's table as Copy Result writes it, padded with spaces, no isolates; or the text a
    // test put in the pane itself; empty when the pane is.
    QString pane() const
    {
        const auto *result = find<ResultPane>("result");
        const QString shown = result->toPlainText();
        const QString table = QString::fromStdString(result->plain_text());
        return shown.isEmpty() || table.isEmpty() ? shown : table;
    }
    // The colour the message line draws its text in, by its hue: green or red (invalid when it
    // draws none in either).
    QColor msg_colour() const
    {
        const QImage drawn = find<MessageLine>("msg")->grab().toImage();
        int greens = 0, reds = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor pixel = drawn.pixelColor(x, y);
                if (pixel.hsvSaturation() < 80)
                    continue;
                const int hue = pixel.hsvHue();
                greens += hue >= 90 && hue <= 150;
                reds += hue <= 20 || hue >= 340;
            }
        }
        if (greens == reds)
            return {};
        return QColor(greens > reds ? "green" : "red");
    }

    // Types the text into the address field and presses Search; what keys cannot type is pasted.
    void search(const QString &typed) const
    {
        auto *ip = find<QLineEdit>("ip");
        if (std::all_of(typed.begin(), typed.end(), [](QChar c) { return c.unicode() < 0x80; })) {
            QTest::keyClicks(ip, typed);
        } else {
            QApplication::clipboard()->setText(typed);
            ip->paste();
        }
        find<QPushButton>("btnSearch")->click();
    }
    // Whether Copy Result, Clear and To PDF are enabled; they always agree.
    bool buttons_enabled() const
    {
        const bool copy = find<QPushButton>("btnCopy")->isEnabled();
        const bool clear = find<QPushButton>("btnClear")->isEnabled();
        const bool pdf = find<QPushButton>("btnPDF")->isEnabled();
        if (copy != clear || clear != pdf)
            qFatal("the action buttons disagree");
        return copy;
    }

private:
    QPointer<QWidget> window_;
    QPointer<Vardelle> app_;
};
