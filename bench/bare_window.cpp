// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "bare_window.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShortcut>

namespace {

// Wraps the widget in a QHBoxLayout of its own and adds that layout to the grid. It is given one
// row and span columns, so each widget sits inside a nested layout in its cell.
void place(QGridLayout *grid, QWidget *widget, int row, int column, int span)
{
    auto *cell = new QHBoxLayout;
    cell->addWidget(widget);
    grid->addLayout(cell, row, column, 1, span);
}

} // namespace

QWidget *make_bare_window()
{
    auto *window = new QWidget;
    window->setWindowTitle(QStringLiteral("Bare window"));
    auto *grid = new QGridLayout(window);
    // The window takes the layout's size hint as a fixed size, so it cannot be resized and grows
    // only as its contents ask.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    place(grid, new QLabel(QStringLiteral("IP information from IPinfo"), window), 0, 0, 3);

    auto *frame = new QGroupBox(QStringLiteral("Search IP information"), window);
    auto *inner = new QGridLayout(frame);
    place(inner, new QLabel(QStringLiteral("Search method: "), frame), 1, 0, 3);
    // The group is parented to the window, not the frame. It makes the two radio buttons
    // exclusive, and they are given the ids 1 and 2.
    auto *radios = new QButtonGroup(window);
    auto *token = new QRadioButton(QStringLiteral("Token"), frame);
    auto *free = new QRadioButton(QStringLiteral("Free"), frame);
    radios->addButton(token, 1);
    radios->addButton(free, 2);
    free->setChecked(true);
    place(inner, token, 2, 0, 1);
    place(inner, free, 2, 1, 1);
    place(inner, new QPushButton(QStringLiteral("Edit Token"), frame), 3, 0, 3);
    place(inner, new QLabel(QStringLiteral("Search IP: "), frame), 4, 0, 1);
    auto *ip = new QLineEdit(frame);
    // The benchmarks find "ip", "msg" and "result" with findChild by these object names, so
    // renaming any of them breaks those lookups.
    ip->setObjectName("ip");
    place(inner, ip, 4, 1, 1);
    place(inner, new QPushButton(QStringLiteral("Search"), frame), 5, 0, 3);
    place(grid, frame, 1, 0, 3);

    auto *msg = new QLabel(window);
    msg->setObjectName("msg");
    place(grid, msg, 2, 0, 3);

    auto *result = new QPlainTextEdit(window);
    result->setObjectName("result");
    result->setReadOnly(true);
    const QFontMetrics metrics(result->font());
    // Sized from the pane's own font: at least 50 digit widths wide and exactly 15 line spacings
    // tall. For example, an 8-pixel '0' gives a minimum width of 400 pixels.
    result->setMinimumWidth(50 * metrics.horizontalAdvance(QLatin1Char('0')));
    result->setFixedHeight(15 * metrics.lineSpacing());
    place(grid, result, 3, 0, 3);
    // A separate horizontal scroll bar below the pane, with no connection made to it here.
    place(grid, new QScrollBar(Qt::Horizontal, window), 4, 0, 3);

    place(grid, new QPushButton(QStringLiteral("Copy Result"), window), 5, 0, 1);
    place(grid, new QPushButton(QStringLiteral("Clear"), window), 5, 1, 1);
    place(grid, new QPushButton(QStringLiteral("To PDF"), window), 5, 2, 1);

    new QShortcut(QKeySequence(Qt::Key_Escape), window);
    // Focus starts in the address entry, so key events sent to the window land there.
    ip->setFocus();
    return window;
}
