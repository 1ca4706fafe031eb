// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "input_hold.h"

#include <QApplication>
#include <QInputEvent>

#include <array>
#include <chrono>
#include <optional>

namespace {

bool is_user_input(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::HoverLeave:
        return false; // where the pointer is, which the window shows; no action
    case QEvent::InputMethod:
    case QEvent::Shortcut:
    case QEvent::Gesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return event->isInputEvent(); // keys, mouse, wheel, touch, tablet, context menu
    }
}

// The system's monotonic clock, which window systems stamp their input with, in milliseconds.
qint64 now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Decides by when an input was given, not by when it arrives: every input is dropped while a hold
// lasts, and after it, one whose time stamp falls in a hold (a busy machine delivers input late).
// Stamps are on the window system's clock, whose offset to the program's is learnt from the input
// seen: a stamp minus the moment it arrives is never more than the offset, so the largest such
// difference is the closest estimate, and one from below only ever lets a late input pass.
class InputGate : public QObject
{
public:
    static InputGate &instance()
    {
        static auto *gate = new InputGate(QCoreApplication::instance());
        return *gate;
    }

    void begin()
    {
        if (depth_++ == 0)
            start_ = now_ms();
    }

    void end()
    {
        // What the window system holds for the program now is read while input still drops.
        QGuiApplication::sync();
        if (--depth_ > 0)
            return;
        held_[next_++ % held_.size()] = {start_, now_ms()};
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!is_user_input(event))
            return QObject::eventFilter(watched, event);
        if (depth_ > 0 || given_during_a_hold(event)) {
            // Accepted, so that the key is not tried as a shortcut either.
            if (event->type() == QEvent::ShortcutOverride)
                event->accept();
            return true;
        }
        return false;
    }

private:
    explicit InputGate(QObject *parent) : QObject(parent)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    struct Span
    {
        qint64 start = 0;
        qint64 end = -1;
    };

    bool given_during_a_hold(QEvent *event)
    {
        const auto *input = dynamic_cast<const QInputEvent *>(event);
        if (!input || input->timestamp() == 0)
            return false; // made by the program itself, without a time
        const qint64 stamp = qint64(input->timestamp());
        const qint64 difference = stamp - now_ms();
        // A clock that wraps (32-bit stamps, after 49 days) then only lets late input pass.
        if (!offset_ || difference > *offset_)
            offset_ = difference;
        const qint64 given = stamp - *offset_;
        for (const Span &span : held_) {
            if (given >= span.start && given <= span.end)
                return true;
        }
        return false;
    }

    int depth_ = 0;
    qint64 start_ = 0;
    std::optional<qint64> offset_;
    std::array<Span, 4> held_{};
    std::size_t next_ = 0;
};

} // namespace

InputHold::InputHold()
{
    InputGate::instance().begin();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Paint what the action changed before the wait; user input is dropped meanwhile.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

InputHold::~InputHold()
{
    InputGate::instance().end();
    QApplication::restoreOverrideCursor();
}
