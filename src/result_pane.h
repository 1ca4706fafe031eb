// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include "core/result_table.h"

#include <QPlainTextEdit>

// The result pane: a read-only table of an answer's members, 15 whole rows high at any scroll
// position. The value column is placed by a tab stop past the widest key as drawn; what is copied
// from the pane is the plain table.
class ResultPane : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit ResultPane(QWidget *parent);

    void show_table(core::Table table);
    void clear_table();
    // The whole table as Copy Result puts it on the clipboard; empty when the pane is.
    std::string plain_text() const { return table_.plain_text(); }

protected:
    bool event(QEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;

private:
    core::Table table_;
};
