// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "support/pdf_text.h"

#include <poppler-page.h>

#include <QFile>

std::unique_ptr<poppler::document> open_pdf(const QString &path)
{
    // load_from_file returns an owning raw pointer, null when it fails, so it is wrapped straight
    // away; encodeName turns the path into the local file-name encoding.
    return std::unique_ptr<poppler::document>(
        poppler::document::load_from_file(QFile::encodeName(path).toStdString()));
}

QString from_ustring(const poppler::ustring &text)
{
    const poppler::byte_array bytes = text.to_utf8();
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

QString pdf_text(const QString &path)
{
    const std::unique_ptr<poppler::document> doc = open_pdf(path);
    if (!doc)
        return "(poppler cannot read it)";
    QString text;
    for (int i = 0; i < doc->pages(); ++i) {
        const std::unique_ptr<poppler::page> page(doc->create_page(i));
        // Pages are joined by a line break, so a page boundary is also a line boundary for
        // pdf_lines.
        if (i > 0)
            text += '\n';
        text += from_ustring(page->text());
    }
    return text;
}

QStringList pdf_lines(const QString &path)
{
    QStringList lines;
    for (const QString &line : pdf_text(path).split('\n')) {
        // Whitespace-only lines are dropped, and simplified() turns "  Total   12 " into "Total
        // 12".
        if (!line.trimmed().isEmpty())
            lines << line.simplified();
    }
    return lines;
}
