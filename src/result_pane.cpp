// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "result_pane.h"

#include "fixed_font.h"
#include "message_line.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace {

// The inner gap between the frame and the text, kept outside the scrolled view.
constexpr int gap = 4;
constexpr QChar isolate_start(0x2068), isolate_end(0x2069);

// Every row one height, its baseline at one place, whatever fallback font (emoji, Hangul) a row
// is drawn in: QPlainTextEdit stacks lines by their own height, that of their tallest font.
class RowLayout : public QPlainTextDocumentLayout
{
public:
    RowLayout(QTextDocument *document, qreal row, qreal ascent)
        : QPlainTextDocumentLayout(document), row_(row), ascent_(ascent)
    {}

    QRectF blockBoundingRect(const QTextBlock &block) const override
    {
        QRectF rect = QPlainTextDocumentLayout::blockBoundingRect(block);
        const QTextLayout *layout = block.layout();
        if (!block.isVisible() || !layout)
            return rect;
        for (int i = 0; i < layout->lineCount(); ++i) {
            QTextLine line = layout->lineAt(i);
            line.setPosition(QPointF(line.x(), i * row_ + ascent_ - line.ascent()));
        }
        rect.setHeight(std::max(1, layout->lineCount()) * row_);
        return rect;
    }

private:
    qreal row_;
    qreal ascent_;
};

// A cell as the pane writes it: right-to-left text in a first-strong isolate of its own, so that
// a row laid out left to right keeps its key on the left and each cell its own direction.
QString pane_cell(const core::Cell &cell)
{
    const QString text = QString::fromStdString(cell.text);
    return cell.right_to_left ? isolate_start + text + isolate_end : text;
}

} // namespace

ResultPane::ResultPane(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(2);
    // The two columns line up only in a fixed-pitch font, whatever the desktop names as fixed.
    setFont(fixed_pitch_font(QFontDatabase::systemFont(QFontDatabase::FixedFont)));

    const QFontMetricsF metrics(font());
    const int row = qCeil(metrics.lineSpacing());
    auto *rows = new QTextDocument(this);
    rows->setDocumentLayout(new RowLayout(rows, row, metrics.ascent()));
    rows->setDefaultFont(font());
    // The margin is the pane's, not the document's: a scrolled view starts with a whole row.
    rows->setDocumentMargin(0);
    QTextOption left_to_right = rows->defaultTextOption();
    left_to_right.setTextDirection(Qt::LeftToRight);
    rows->setDefaultTextOption(left_to_right);
    setDocument(rows);
    setViewportMargins(gap, gap, gap, gap);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);

    const int frame = frameWidth();
    setMinimumWidth(int(50 * metrics.horizontalAdvance(QLatin1Char('0'))) + 2 * (frame + gap));
    // Whole rows only: the 16th row starts where the view ends.
    setFixedHeight(2 * (frame + gap) + 15 * row);
}

void ResultPane::show_table(core::Table table)
{
    table_ = std::move(table);
    // The value column starts two spaces past the widest key as drawn: a key in another script is
    // drawn in a fallback font, whose characters are not the fixed font's width.
    const QFontMetricsF metrics(font());
    qreal widest = qreal(table_.key_column) * metrics.horizontalAdvance(QLatin1Char('0'));
    QString text;
    for (const core::Row &row : table_.rows) {
        if (&row != &table_.rows.front())
            text += QLatin1Char('\n');
        const QString key = pane_cell(row.key);
        if (!row.key.ascii && table_.aligned(row))
            widest = std::max(widest, metrics.horizontalAdvance(key));
        text += key + QLatin1Char('\t') + pane_cell(row.value);
    }
    QTextOption option = document()->defaultTextOption();
    option.setTabStopDistance(widest + 2 * metrics.horizontalAdvance(QLatin1Char(' ')));
    document()->setDefaultTextOption(option);
    setPlainText(text);
}

void ResultPane::clear_table()
{
    table_ = {};
    clear();
}

bool ResultPane::event(QEvent *event)
{
    const bool handled = QPlainTextEdit::event(event);
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        update();
    // With the keyboard focus, the frame in the colour the style marks a focused field with, as
    // readable against the window as the parts of a control must be.
    if (event->type() == QEvent::Paint && hasFocus()) {
        QPainter painter(this);
        const qreal width = frameWidth();
        painter.setPen(QPen(readable_shade(palette().color(QPalette::Highlight),
                                           palette().color(QPalette::Window), 3.0),
                            width));
        painter.drawRect(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2));
    }
    return handled;
}

// A selection copied (Ctrl+C, or the selection a middle click pastes) as the plain table writes
// it: no isolates, and spaces for the tab between a key and its value.
QMimeData *ResultPane::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    const int from = cursor.selectionStart();
    const int to = cursor.selectionEnd();
    QString text;
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        if (block.position() > from)
            text += QLatin1Char('\n');
        const int start = std::max(from - block.position(), 0);
        QString part = block.text().mid(start, to - block.position() - start);
        const auto number = std::size_t(block.blockNumber());
        if (number < table_.rows.size())
            part.replace(QLatin1Char('\t'),
                         QString(qsizetype(table_.padding(table_.rows[number])), QLatin1Char(' ')));
        text += part;
    }
    auto *data = new QMimeData;
    // Every isolate in the pane is the table's: the answer's own are escaped.
    data->setText(text.remove(isolate_start).remove(isolate_end));
    return data;
}
