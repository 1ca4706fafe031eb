// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <QColor>
#include <QPalette>
#include <QScrollBar>

// The separate scroll bar under the result pane: green while the pointer is over it.
class PaneScrollBar : public QScrollBar
{
public:
    using QScrollBar::QScrollBar;

protected:
    void enterEvent(QEnterEvent *event) override
    {
        QPalette active = palette();
        for (auto role : {QPalette::Button, QPalette::Window, QPalette::Light, QPalette::Midlight})
            active.setColor(role, QColor("green"));
        setPalette(active);
        QScrollBar::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        setPalette(QPalette());
        QScrollBar::leaveEvent(event);
    }
};
