// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

class QWidget;

// The reference for start-up figures: a plain window with the same kinds and number of widgets as
// the program's main window, laid out the same way, with the default font, no icon, no settings.
QWidget *make_bare_window();
