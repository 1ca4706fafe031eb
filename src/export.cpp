// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "vardelle.h"

#include "core/display_text.h"
#include "input_hold.h"
#include "save_file.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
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

// Calls row(line) for each row of text wrapped to width. Qt lays out one paragraph in a time that
// grows with the square of its length (one value of 1 MiB took minutes), so the text is laid out
// a piece at a time; the last row of a piece is laid out again at the start of the next, so rows
// break where one layout of the whole text would break them.
template <typename Row>
void for_each_row(const QString &text, const QFont &font, QPaintDevice *device, double width,
                  Row row)
{
    constexpr qsizetype piece = 2048;
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    qsizetype start = 0;
    do {
        qsizetype length = std::min(piece, text.size() - start);
        const bool last = start + length == text.size();
        if (!last && text.at(start + length - 1).isHighSurrogate())
            --length;
        QTextLayout layout(text.mid(start, length), font, device);
        layout.setTextOption(option);
        layout.beginLayout();
        std::vector<QTextLine> rows;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            rows.push_back(line);
        }
        layout.endLayout();
        const std::size_t whole = last || rows.size() < 2 ? rows.size() : rows.size() - 1;
        for (std::size_t i = 0; i < whole; ++i)
            row(rows[i]);
        start += whole == rows.size() ? length : rows[whole].textStart();
    } while (start < text.size());
}

// Writes one line of text per entry onto A4 pages: each entry fills cells 200 mm wide and 10 mm
// high, as many as its wrapped text needs, and a page that is full continues on the next.
void write_pdf(const QString &path, const std::vector<QString> &lines)
{
    QByteArray document;
    QBuffer buffer(&document);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setCreator(QStringLiteral("Vardelle"));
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
        const double page_height = painter.viewport().height();

        const QFont font(QStringLiteral("Arial"), 12);
        painter.setFont(font);
        double y = 0;
        for (const QString &line : lines) {
            for_each_row(line, font, &writer, cell_width - 2 * cell_padding, [&](QTextLine &row) {
                if (y + cell_height > page_height) {
                    writer.newPage();
                    y = 0;
                }
                // Centred in its cell, as a line of a form would be.
                const double top = y + (cell_height - row.height()) / 2;
                row.setPosition(QPointF(0, 0));
                row.draw(&painter, QPointF(cell_padding, top));
                y += cell_height;
            });
        }
        if (!painter.end())
            throw std::runtime_error("the PDF writer could not finish the document");
    }
    save_file(path, std::string_view(document.constData(), std::size_t(document.size())));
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
        clipboard->setText(result->toPlainText());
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
        std::vector<QString> lines;
        lines.reserve(json_val.size());
        for (const auto &[key, value] : json_val.items())
            lines.push_back(
                QString::fromStdString(core::escape_text(key) + " - " + core::value_text(value)));
        write_pdf(path, lines);
        show_msg(QStringLiteral("PDF created."), "green");
    } catch (const std::exception &error) {
        show_failure("Error in PDF creation.\n Error: %1", error);
    }
}
