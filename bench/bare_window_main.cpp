// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "bare_window.h"

#include <QApplication>
#include <QWidget>

// The reference program for the whole-process start-up figures.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget *window = make_bare_window();
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return app.exec();
}
