// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "message_line.h"

#include <QPainter>
#include <QTextLayout>

MessageLine::MessageLine(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setFixedWidth(wrap_width);
}

template <typename Draw> int MessageLine::lay_out(Draw draw) const
{
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    qreal top = 0;
    for (const QString &paragraph : text().split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(wrap_width);
            line.setPosition(QPointF(0, top));
            top += line.height();
        }
        layout.endLayout();
        draw(layout);
    }
    return qCeil(top);
}

QSize MessageLine::sizeHint() const
{
    // An empty message line keeps the height of one line.
    return {wrap_width, std::max(lay_out([](const QTextLayout &) {}), fontMetrics().height())};
}

void MessageLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    lay_out([&painter](const QTextLayout &layout) { layout.draw(&painter, QPointF(0, 0)); });
}
