// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include "core/answer.h"

#include <QPlainTextEdit>

#include <cstddef>

class QTextCursor;

// The result pane: a read-only table of an answer's members, 15 whole rows high at any scroll
// position. The value column is placed by a tab stop just past the widest key as drawn; what is
// copied from the pane is the plain table, padded with spaces.
class ResultPane : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit ResultPane(QWidget *parent);

    // The object's members as the table, the value column past the widest key.
    void show_table(const core::Json &object);

    // The text from..to as the plain table writes it: no isolates, and the tab between a key and
    // its value written as the spaces that pad the key column.
    QString plain_text(int from, int to) const;

protected:
    QMimeData *createMimeDataFromSelection() const override;

private:
    std::size_t key_columns_ = 0;
};
