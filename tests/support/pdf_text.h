// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <poppler-document.h>
#include <poppler-global.h>

#include <QString>
#include <QStringList>

#include <memory>

// The document as poppler reads it from the file; null when it cannot read it.
std::unique_ptr<poppler::document> open_pdf(const QString &path);

QString from_ustring(const poppler::ustring &text);

// The text of every page, one after the other; a marker when poppler cannot read the file.
QString pdf_text(const QString &path);

// The lines of pdf_text() that hold anything, blanks between words made single.
QStringList pdf_lines(const QString &path);
