// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

// Holds the user's input while an action blocks the event loop (a lookup, a PDF being written):
// no click or key given meanwhile acts afterwards, on a state the user never saw, however late
// the window system delivers it. Repaints and the window system's own events pass. Shows the wait
// cursor while it holds.
class InputHold
{
public:
    InputHold();
    ~InputHold();
    InputHold(const InputHold &) = delete;
    InputHold &operator=(const InputHold &) = delete;
};
