// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <QColor>
#include <QLabel>

// The colour itself where it stands out from background by min_contrast (WCAG's contrast ratio);
// else, keeping its hue and saturation, the nearest lighter or darker shade that does.
QColor readable_shade(const QColor &colour, const QColor &background, double min_contrast);

// The message line: one message at a time, in a shade of its colour readable against the window
// (WCAG AA), announced to screen readers. Plain text, centred, wrapped at 300 pixels, inside a
// word only where the word alone is wider. It is always three lines high, so that the window keeps
// its size for a message of up to three lines; a longer one makes it taller while it shows.
class MessageLine : public QLabel
{
public:
    static constexpr int wrap_width = 300;

    explicit MessageLine(QWidget *parent);

    // Shows text in colour and tells screen readers, also when it repeats the message before.
    void show_message(const QString &text, const QColor &colour);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Lays text out in lines of wrap_width, draws it with painter if one is given, and returns its
    // height.
    qreal lay_out(const QString &text, QPainter *painter) const;

    QColor colour_;
};
