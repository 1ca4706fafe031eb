// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <QLabel>

// The message line: plain text, centred, wrapped at 300 pixels, breaking inside a word only when
// the word alone is wider than that (a long URL or address), so no part of a message is ever cut
// off.
class MessageLine : public QLabel
{
public:
    static constexpr int wrap_width = 300;

    explicit MessageLine(QWidget *parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Lays out the text and calls draw(line, top) for each line; returns the total height.
    template <typename Draw> int lay_out(Draw draw) const;
};
