// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include "message_line.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

// The separate scroll bar under the result pane: while the pointer is over it, its handle is green,
// in a shade that stands out from the trough as the style draws it by at least 3:1 (WCAG's level
// for parts of a control).
class PaneScrollBar : public QScrollBar
{
public:
    using QScrollBar::QScrollBar;

    static constexpr double min_contrast = 3.0;

    bool hovered() const { return hovered_; }

protected:
    void enterEvent(QEnterEvent *event) override
    {
        hovered_ = true;
        update();
        QScrollBar::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        hovered_ = false;
        update();
        QScrollBar::leaveEvent(event);
    }
    void paintEvent(QPaintEvent *event) override
    {
        QScrollBar::paintEvent(event);
        if (!hovered_ || maximum() == minimum())
            return;
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.subControls = QStyle::SC_All;
        const auto part = [&](QStyle::SubControl control) {
            return style()->subControlRect(QStyle::CC_ScrollBar, &option, control, this);
        };
        const QRect handle = part(QStyle::SC_ScrollBarSlider);
        const QRect groove = part(QStyle::SC_ScrollBarGroove);
        // The trough as the style draws it, in the middle of its wider part beside the handle.
        QImage drawn(size(), QImage::Format_RGB32);
        drawn.fill(palette().color(QPalette::Window));
        {
            QPainter painter(&drawn);
            style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
        }
        const bool after = groove.right() - handle.right() > handle.left() - groove.left();
        const int x =
            after ? (handle.right() + groove.right()) / 2 : (groove.left() + handle.left()) / 2;
        const QColor trough = drawn.pixelColor(x, groove.center().y());
        QPainter(this).fillRect(handle, readable_shade(QColor("green"), trough, min_contrast));
    }

private:
    bool hovered_ = false;
};
