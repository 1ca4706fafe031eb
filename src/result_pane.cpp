// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "result_pane.h"

#include "core/display_text.h"
#include "core/result_table.h"
#include "fixed_font.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace {

// The inner gap between the frame and the text, kept outside the scrolled view.
constexpr int gap = 4;

// Every row the same height, its baseline at the same place: Qt makes a line holding a character
// from a fallback font (emoji, Hangul) as tall as that font, and QPlainTextEdit's layout stacks
// lines by their own height, ignoring a block format's line height.
class RowLayout : public QPlainTextDocumentLayout
{
public:
    RowLayout(QTextDocument *document, int row, qreal ascent)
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
    int row_;
    qreal ascent_;
};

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

    // A row is as high as a line holding the scripts the usual fallback fonts draw (Hebrew,
    // Arabic, Hangul, Han, symbols), measured once, so that no such row is taller than the rest.
    QTextLayout sample(QStringLiteral("0\u05d0\u0639\ud55c\u6f22\U0001f44d"), font());
    sample.beginLayout();
    QTextLine line = sample.createLine();
    line.setLeadingIncluded(true);
    sample.endLayout();
    const QFontMetricsF metrics(font());
    const int row = qCeil(std::max(metrics.lineSpacing(), line.height()));
    const qreal ascent = std::max(metrics.ascent(), line.ascent());
    auto *rows_document = new QTextDocument(this);
    rows_document->setDocumentLayout(new RowLayout(rows_document, row, ascent));
    rows_document->setDefaultFont(font());
    // The margin is the pane's, not the document's: a scrolled view starts with a whole row.
    rows_document->setDocumentMargin(0);
    setDocument(rows_document);
    setViewportMargins(gap, gap, gap, gap);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);

    // Every row reads key first, on the left, whatever script its first cell is in; each cell is
    // isolated in the text (core::Cells::Isolated) and keeps its own direction.
    QTextOption rows = document()->defaultTextOption();
    rows.setTextDirection(Qt::LeftToRight);
    document()->setDefaultTextOption(rows);

    const int frame = frameWidth();
    setMinimumWidth(int(50 * metrics.horizontalAdvance(QLatin1Char('0'))) + 2 * (frame + gap));
    // Whole rows only: the 16th row starts where the view ends.
    setFixedHeight(2 * (frame + gap) + 15 * row);
}

void ResultPane::show_table(const core::Json &object)
{
    // One statement, so the UTF-8 table is gone before the pane makes its own copy.
    const QString table = QString::fromStdString(core::result_table(object, core::Cells::Isolated));

    // The value column starts two spaces past the widest key as drawn: a key in another script
    // is drawn in a fallback font, whose characters are not the fixed font's width. A key in
    // printable ASCII is as wide as its characters; only the others are measured.
    const auto &members = object.get_ref<const core::Json::object_t &>();
    const std::size_t aligned = core::widest_aligned_key(members.size());
    const QFontMetricsF metrics(font());
    key_columns_ = core::key_column(object);
    qreal widest = qreal(key_columns_) * metrics.horizontalAdvance(QLatin1Char('0'));
    for (const auto &member : members) {
        const std::string &key = member.first;
        if (std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x20 && c < 0x7f; }) ||
            core::key_width(key) > aligned)
            continue;
        widest = std::max(
            widest, metrics.horizontalAdvance(QString::fromStdString(core::escape_text(key))));
    }
    QTextOption option = document()->defaultTextOption();
    option.setTabStopDistance(widest + 2 * metrics.horizontalAdvance(QLatin1Char(' ')));
    document()->setDefaultTextOption(option);
    setPlainText(table);
}

QString ResultPane::plain_text(int from, int to) const
{
    QString text;
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        if (block.position() > from)
            text += QLatin1Char('\n');
        const QString row = block.text();
        const int start = std::max(from - block.position(), 0);
        const int end = std::min(to - block.position(), int(row.size()));
        const qsizetype tab = row.indexOf(QLatin1Char('\t'));
        if (tab >= start && tab < end) {
            QString key = row.left(tab);
            key.remove(QChar(0x2068)).remove(QChar(0x2069));
            const std::size_t width = core::display_width(key.toStdString());
            text += QStringView(row).mid(start, tab - start);
            text += QString(qsizetype(key_columns_ - std::min(key_columns_, width) + 2),
                            QLatin1Char(' '));
            text += QStringView(row).mid(tab + 1, end - tab - 1);
        } else if (end > start) {
            text += QStringView(row).mid(start, end - start);
        }
    }
    // Every isolate in the pane is the table's: the answer's own are escaped.
    return text.remove(QChar(0x2068)).remove(QChar(0x2069));
}

QMimeData *ResultPane::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    auto *data = new QMimeData;
    data->setText(plain_text(cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}
