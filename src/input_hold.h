// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

// Holds the user's input while an action blocks the event loop (a lookup, a PDF being written): no
// click or key given meanwhile acts afterwards, however late it is delivered. Shows the wait
// cursor.
class InputHold
{
public:
    InputHold();
    ~InputHold();
    InputHold(const InputHold &) = delete;
    InputHold &operator=(const InputHold &) = delete;
};
