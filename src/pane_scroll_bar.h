// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include "message_line.h"

#include <QColor>
#include <QEvent>
#include <QImage>
#include <QPainter>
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

protected:
    void changeEvent(QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::PaletteChange || type == QEvent::StyleChange ||
            type == QEvent::ActivationChange)
            handle_colour_ = QColor();
        QScrollBar::changeEvent(event);
    }
    void enterEvent(QEnterEvent *event) override
    {
        update();
        QScrollBar::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        update();
        QScrollBar::leaveEvent(event);
    }
    void paintEvent(QPaintEvent *event) override
    {
        QScrollBar::paintEvent(event);
        if (!underMouse() || maximum() == minimum())
            return;
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect handle = style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                     QStyle::SC_ScrollBarSlider, this);
        if (!handle_colour_.isValid())
            handle_colour_ = readable_shade(QColor("green"), trough(option, handle), min_contrast);
        QPainter(this).fillRect(handle, handle_colour_);
    }

private:
    static constexpr double min_contrast = 3.0;

    // The trough as the style draws it, beside the handle: no palette role is it (Fusion shades the
    // button colour its own way, the Windows style dots the light colour over the window's).
    QColor trough(QStyleOptionSlider option, const QRect &handle) const
    {
        option.subControls = QStyle::SC_All;
        const QRect groove = style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                     QStyle::SC_ScrollBarGroove, this);
        const bool after = groove.right() - handle.right() > handle.left() - groove.left();
        const int x =
            after ? (handle.right() + groove.right()) / 2 : (groove.left() + handle.left()) / 2;
        QImage drawn(size(), QImage::Format_RGB32);
        drawn.fill(palette().color(QPalette::Window));
        QPainter painter(&drawn);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
        painter.end();
        // Two pixels each way, averaged: the Windows style's dots are seen as their mean.
        return drawn.copy(x, groove.center().y(), 2, 2)
            .scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .pixelColor(0, 0);
    }

    QColor handle_colour_; // made anew after a change of palette, style or activation
};
