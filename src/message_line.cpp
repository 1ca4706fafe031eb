// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "message_line.h"

#include <QAccessible>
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

QColor MessageLine::shade() const
{
    const QPalette &colours = palette();
    if (!colour_.isValid())
        return colours.color(QPalette::WindowText);
    return readable_shade(colour_, colours.color(QPalette::Window), min_contrast);
}

template <typename Draw> void MessageLine::lay_out(const QString &text, Draw draw) const
{
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    qreal top = 0;
    qsizetype offset = 0; // of the paragraph in text
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(wrap_width);
            line.setPosition(QPointF(0, top));
            top += line.height();
        }
        layout.endLayout();
        for (int i = 0; i < layout.lineCount(); ++i)
            if (!draw(layout.lineAt(i), offset))
                return;
        offset += paragraph.size() + 1;
    }
}

int MessageLine::lines() const
{
    return qCeil(QFontMetricsF(font()).lineSpacing() / spacing_per_line);
}

QString MessageLine::shown_text() const
{
    const QString whole = text();
    QString shown = whole;
    const int room = lines();
    int count = 0;
    lay_out(whole, [&](const QTextLine &line, qsizetype offset) {
        if (++count < room)
            return true;
        const qsizetype start = offset + line.textStart();
        if (start + line.textLength() < whole.size()) {
            QString rest = whole.mid(start);
            rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
            shown = whole.left(start) + fontMetrics().elidedText(rest, Qt::ElideRight, wrap_width);
        }
        return false;
    });
    return shown;
}

QSize MessageLine::sizeHint() const
{
    return {wrap_width, qCeil(lines() * QFontMetricsF(font()).height())};
}

void MessageLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(shade());
    lay_out(shown_text(), [&painter](const QTextLine &line, qsizetype) {
        line.draw(&painter, QPointF(0, 0));
        return true;
    });
}
