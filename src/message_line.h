// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <QColor>
#include <QLabel>

// The message line: one message at a time, in a colour, announced to screen readers. Plain text,
// centred, wrapped at 300 pixels, breaking inside a word only when the word alone is wider than
// that (a long URL or address), so no part of a message is ever cut off.
class MessageLine : public QLabel
{
public:
    static constexpr int wrap_width = 300;
    // The least contrast a message has against the background behind it (WCAG's AA level for
    // text).
    static constexpr double min_contrast = 4.5;

    explicit MessageLine(QWidget *parent);

    // Shows text in colour and tells screen readers, also when it repeats the message before.
    void show_message(const QString &text, const QColor &colour);
    // The colour of the message as shown by show_message(); invalid before the first.
    QColor colour() const { return colour_; }
    // What is drawn: the shade of colour, same hue, nearest to it that reaches min_contrast against
    // the palette's window colour, which is the line's background. Taken from the palette in
    // force when the line is painted, so a palette changed later gives a shade of its own.
    QColor shade() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Lays out the text, one QTextLayout a paragraph, and calls draw(layout) for each; returns the
    // total height.
    template <typename Draw> int lay_out(Draw draw) const;

    QColor colour_;
};
