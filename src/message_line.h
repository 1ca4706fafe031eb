// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <QColor>
#include <QLabel>

// The colour itself where it stands out from background by min_contrast (WCAG's contrast ratio);
// else, keeping its hue and saturation, the nearest lighter or darker shade that does.
QColor readable_shade(const QColor &colour, const QColor &background, double min_contrast);

// The message line: one message at a time, in a colour, announced to screen readers. Plain text,
// centred, wrapped at 300 pixels, breaking inside a word only when the word alone is wider than
// that (a long URL or address). It always keeps the height of its longest message in its font, so
// the window never changes size and the rows below never move.
class MessageLine : public QLabel
{
public:
    static constexpr int wrap_width = 300;
    // Pixels of the font's line spacing per line of room. The longest message the program shows
    // (a refused answer's description, which quotes up to 240 bytes of the answer, under its
    // prefix) grows as wide as the font grows high, while the wrap width stays, so the lines it
    // takes grow with the line spacing: in DejaVu Sans 8 at 10 pt (a spacing of 15 px), 10 at
    // 12 pt, 12 at 14 pt, 20 at 24 pt, about one for each 1.9 px.
    static constexpr double spacing_per_line = 1.9;

    // The lines it has room for: the font's line spacing over spacing_per_line, rounded up (8 at
    // 9 or 10 pt). A longer text from outside ends its last line with "…" and stays whole for
    // screen readers.
    int lines() const;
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

    // The text as drawn: whole where it fits in lines(), else cut at the end of the last.
    QString shown_text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Lays out text, one QTextLayout a paragraph, and calls draw(line, paragraph's offset) for
    // each line, in order, until it returns false.
    template <typename Draw> void lay_out(const QString &text, Draw draw) const;

    QColor colour_;
};
