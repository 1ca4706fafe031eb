// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "vardelle.h"

#include "core/display_text.h"
#include "core/result_table.h"
#include "core/save_file.h"
#include "input_hold.h"
#include "result_pane.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QStandardPaths>
#include <QTextLayout>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace {

constexpr double cell_width_mm = 200;
constexpr double cell_height_mm = 10;
// Text inside a cell keeps this far from its sides, so it stands 10 mm from the page's edges.
constexpr double cell_padding_mm = 5;
// The further rows of a wrapped member stand this much further in, so it reads as one.
constexpr double further_row_indent_mm = 10;

// "Arial", and Liberation Sans by name, since a list of families skips fontconfig's stand-ins;
// then Symbola, whose symbols are outlines a PDF can hold; then fontconfig's fallbacks.
QFont pdf_font()
{
    QFont font(QStringLiteral("Arial"), 12);
    font.setFamilies(
        {QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("Symbola")});
    return font;
}

// Calls row(line, further) for each row of text wrapped to width, further rows to further_width.
// A first row never ends before value_start while the text goes on, so the key and " - " never
// stand alone. Qt lays out a paragraph in a time that grows with the square of its length, so the
// text is laid out in pieces; the last row of a piece is laid out again with the next one.
template <typename Row>
void for_each_row(const QString &text, qsizetype value_start, const QFont &font,
                  QPaintDevice *device, double width, double further_width, Row row)
{
    constexpr qsizetype piece = 2048;
    QTextOption words(Qt::AlignLeft);
    words.setTextDirection(Qt::LeftToRight);
    words.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTextOption anywhere = words;
    anywhere.setWrapMode(QTextOption::WrapAnywhere);
    qsizetype start = 0;
    do {
        qsizetype length = std::min(piece, text.size() - start);
        const bool last = start + length == text.size();
        if (!last && text.at(start + length - 1).isHighSurrogate())
            --length;
        QTextLayout layout(text.mid(start, length), font, device);
        layout.setTextOption(words);
        layout.beginLayout();
        std::vector<QTextLine> rows;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            const bool first = start == 0 && rows.empty();
            line.setLineWidth(first ? width : further_width);
            if (first && line.textLength() < length && line.textLength() <= value_start) {
                // Laid out again, broken anywhere: as much of the value as fits joins the key.
                layout.setTextOption(anywhere);
                line.setLineWidth(width);
                layout.setTextOption(words);
            }
            rows.push_back(line);
        }
        layout.endLayout();
        const std::size_t whole = last || rows.size() < 2 ? rows.size() : rows.size() - 1;
        for (std::size_t i = 0; i < whole; ++i)
            row(rows[i], start > 0 || i > 0);
        start += whole == rows.size() ? length : rows[whole].textStart();
    } while (start < text.size());
}

// Writes one line of text per entry onto A4 pages: each entry fills cells 200 mm wide and 10 mm
// high, as many as its wrapped text needs, and a page that is full continues on the next.
void write_pdf(const QString &path, const QString &title, const core::Table &table)
{
    QByteArray document;
    QBuffer buffer(&document);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setCreator(QStringLiteral("Vardelle"));
        writer.setTitle(title);
        writer.setPageSize(QPageSize(QPageSize::A4));
        // The side margins leave exactly the cell's width of the 210 mm page.
        writer.setPageMargins(QMarginsF(5, 10, 5, 10), QPageLayout::Millimeter);
        QPainter painter;
        if (!painter.begin(&writer))
            throw std::runtime_error("the PDF writer could not start");
        const double dots_per_mm = writer.resolution() / 25.4;
        const double cell_width = cell_width_mm * dots_per_mm;
        const double cell_height = cell_height_mm * dots_per_mm;
        const double cell_padding = cell_padding_mm * dots_per_mm;
        const double indent = further_row_indent_mm * dots_per_mm;
        const double page_height = painter.viewport().height();

        const QFont font = pdf_font();
        painter.setFont(font);
        const QFontMetricsF metrics(font, &writer);
        // A character the PDF would lose is written as the pane writes an escape: one that no
        // installed font draws, and one past U+FFFF, which Qt's PDF writer draws but cannot give
        // back as text (its map from glyphs to text holds U+0000 to U+FFFF only).
        QHash<std::int32_t, bool> known;
        const auto drawn = [&](std::int32_t c) {
            if (c > 0xffff)
                return false;
            const auto found = known.constFind(c);
            return found != known.cend() ? *found : *known.insert(c, metrics.inFontUcs4(uint(c)));
        };
        const auto pdf_cell = [&drawn](const core::Cell &cell) {
            const QString text = QString::fromStdString(core::escape_text(cell.text, drawn));
            return cell.right_to_left ? QChar(0x2068) + text + QChar(0x2069) : text;
        };
        const double baseline = (cell_height + metrics.ascent() - metrics.descent()) / 2;
        double y = 0;
        for (const core::Row &member : table.rows) {
            const QString head = pdf_cell(member.key) + QStringLiteral(" - ");
            const QString text = head + pdf_cell(member.value);
            const double width = cell_width - 2 * cell_padding;
            for_each_row(text, head.size(), font, &writer, width, width - indent,
                         [&](QTextLine &row, bool further) {
                             if (y + cell_height > page_height) {
                                 writer.newPage();
                                 y = 0;
                             }
                             // Centred in its cell, as a line of a form would be: every row's
                             // baseline at the same height, whatever fonts it falls back on.
                             const double top = y + baseline - row.ascent();
                             row.setPosition(QPointF(0, 0));
                             row.draw(&painter,
                                      QPointF(cell_padding + (further ? indent : 0), top));
                             y += cell_height;
                         });
        }
        if (!painter.end())
            throw std::runtime_error("the PDF writer could not finish the document");
    }
    core::save_file(path, std::string_view(document.constData(), std::size_t(document.size())));
}

} // namespace

void Vardelle::copy_to_clipboard()
{
    delete_msg();
    try {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (!clipboard)
            throw std::runtime_error("there is no clipboard");
        clipboard->clear();
        clipboard->setText(QString::fromStdString(result->plain_text()));
        show_msg(QStringLiteral("Result copied to clipboard."), "green");
    } catch (const std::exception &error) {
        show_failure("Error when copy to clipboard.\n%1", error);
    }
}

void Vardelle::clear()
{
    delete_msg();
    delete_result();
    show_msg(QStringLiteral("Result deleted."), "green");
}

QString Vardelle::ask_pdf_path()
{
    if (services_.ask_pdf_path)
        return services_.ask_pdf_path();
    install_icon();
    QFileDialog dialog(window, QStringLiteral("Save as PDF"));
    dialog.setObjectName("pdfDialog");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({QStringLiteral("All Files (*.*)"), QStringLiteral("PDF Files (*.pdf)")});
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    // Not the working folder, which for the installed program is a hidden one.
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    dialog.setDirectory(!documents.isEmpty() && QFileInfo(documents).isDir() ? documents
                                                                             : QDir::homePath());
    // The address looked up, as the file's name to start from.
    dialog.selectFile(QString::fromStdString(json_address_) + QStringLiteral(".pdf"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    QString path = dialog.selectedFiles().constFirst();
    // Native dialogs may ignore the default suffix; a name without any extension still gets it.
    if (!QFileInfo(path).fileName().contains(QLatin1Char('.')))
        path += QStringLiteral(".pdf");
    return path;
}

void Vardelle::pdf()
{
    delete_msg();
    try {
        const QString path = ask_pdf_path();
        if (path.isEmpty())
            throw std::runtime_error("no file was chosen.");
        if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseSensitive))
            throw std::runtime_error("Only PDF files are allowed.");
        // Writing a large answer takes a while: input given meanwhile never acts afterwards.
        const InputHold hold;
        write_pdf(
            path,
            QStringLiteral("IP information for %1").arg(QString::fromStdString(json_address_)),
            core::result_table(json_val));
        show_msg(QStringLiteral("PDF created."), "green");
    } catch (const std::exception &error) {
        show_failure("Error in PDF creation.\n Error: %1", error);
    }
}
