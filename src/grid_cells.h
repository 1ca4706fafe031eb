// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

// Small helpers for the windows' grids: every cell has its own padding, and a widget either fills
// its cell's width or stands centred in it at its own size.
namespace grid_cells {

struct Pad
{
    int x = 0; // on both sides
    int top = 0;
    int bottom = 0;
};

inline constexpr Qt::Alignment centred = Qt::AlignCenter;
inline constexpr Qt::Alignment fill = {};
inline constexpr Qt::Alignment fill_bottom = Qt::AlignBottom;

inline void place(QGridLayout *grid, QWidget *widget, int row, int column, int span,
                  Qt::Alignment stretch, Pad pad)
{
    auto *cell = new QHBoxLayout;
    cell->setContentsMargins(pad.x, pad.top, pad.x, pad.bottom);
    cell->addWidget(widget, 0, stretch);
    grid->addLayout(cell, row, column, 1, span);
}

inline QGridLayout *tight_grid(QWidget *parent)
{
    auto *grid = new QGridLayout(parent);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    return grid;
}

// A label that never reads its text as markup.
inline QLabel *plain_label(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

} // namespace grid_cells
