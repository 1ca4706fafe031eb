// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "message_line.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace {

// WCAG's relative luminance of an sRGB colour and contrast ratio of two colours.
double luminance(const QColor &colour)
{
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// The first lightness towards black or white (whichever stands out more from the background) that
// is readable.
QColor readable_shade(const QColor &colour, const QColor &background, double min_contrast)
{
    if (contrast(colour, background) >= min_contrast)
        return colour;
    const bool darker = contrast(Qt::black, background) >= contrast(Qt::white, background);
    float hue = 0, saturation = 0, lightness = 0;
    colour.getHslF(&hue, &saturation, &lightness);
    constexpr int steps = 255;
    for (int step = 1; step < steps; ++step) {
        const float part = float(step) / steps;
        const float towards = darker ? lightness * (1 - part) : lightness + (1 - lightness) * part;
        const QColor shade = QColor::fromHslF(hue, saturation, towards);
        if (contrast(shade, background) >= min_contrast)
            return shade;
    }
    return darker ? QColor(Qt::black) : QColor(Qt::white);
}

MessageLine::MessageLine(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setFixedWidth(wrap_width);
}

void MessageLine::show_message(const QString &text, const QColor &colour)
{
    colour_ = colour;
    // The label tells screen readers of a changed text only; the same message again is news too.
    if (this->text() == text) {
        update();
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
    setText(text);
}

qreal MessageLine::lay_out(const QString &text, QPainter *painter) const
{
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Every line the font's height, its baseline at the font's ascent, whatever fallback font (an
    // emoji) it is drawn in: three lines of any text take the room of three.
    const QFontMetricsF metrics(font());
    qreal top = 0;
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(wrap_width);
            line.setPosition(QPointF(0, top + metrics.ascent() - line.ascent()));
            top += metrics.height();
        }
        layout.endLayout();
        if (painter)
            layout.draw(painter, QPointF(0, 0));
    }
    return top;
}

QSize MessageLine::sizeHint() const
{
    static const QString three_lines = QStringLiteral("\n\n");
    return {wrap_width, qCeil(std::max(lay_out(three_lines, nullptr), lay_out(text(), nullptr)))};
}

void MessageLine::paintEvent(QPaintEvent *)
{
    // The shade is taken from the palette in force now, so a palette changed later gets its own.
    constexpr double min_contrast = 4.5;
    const QPalette &colours = palette();
    QPainter painter(this);
    painter.setPen(colour_.isValid()
                       ? readable_shade(colour_, colours.color(QPalette::Window), min_contrast)
                       : colours.color(QPalette::WindowText));
    lay_out(text(), &painter);
}
