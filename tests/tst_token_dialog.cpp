// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "support/app_window.h"
#include "support/settings_text.h"
#include "support/test_server.h"
#include "support/test_util.h"
#include "support/work_dir.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWindow>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>

namespace {

namespace fs = std::filesystem;

// The message Search shows with an empty address field; tests set it first so they can tell
// whether a dialog action replaced it or left it in place.
const QString no_address = "Error searching the IP:\nNo address was given.";
// Nothing may reach the network: a lookup that got that far would find a port that never answers.
const Vardelle::Services offline = nowhere();

// QTest's widget overloads hand an event straight to the widget, past Qt's modal check; the window
// overloads take the road of real input, which a modal dialog blocks.
void click_as_user(QWidget *widget, Qt::MouseButton button = Qt::LeftButton)
{
    // QVERIFY inside a helper returns only from the helper; the failure is recorded, but the
    // calling test carries on and may report more failures after this one.
    QWindow *window = widget->window()->windowHandle();
    QVERIFY(window);
    // The event is given in the top-level window's coordinates, so the widget's centre goes
    // through global coordinates. For example, a 100x30 button at (10,40) in the window has its
    // rect centre at (49,14), which maps to (59,54) in the window.
    const QPoint centre = widget->mapToGlobal(widget->rect().center());
    QTest::mouseClick(window, button, {}, window->mapFromGlobal(centre));
}

// Presses "Edit Token" and returns the dialog it opened, or nullptr.
QDialog *open_dialog(const AppWindow &app)
{
    // The click goes through window input, so if another modal dialog were already open it would
    // be blocked and the checks below would return nullptr.
    click_as_user(app.find<QPushButton>("methodButton"));
    // No wait is needed here: opens_modal_without_waiting shows that the button returns with the
    // dialog already shown and modal.
    auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    // Returns nullptr rather than failing, so each caller's QVERIFY(dialog) ends the test function
    // itself instead of only this helper.
    if (!dialog || dialog->parent() != app.window() || dialog->objectName() != "editTokenWindow")
        return nullptr;
    return dialog;
}

// Looks up a child of the dialog by object name and type.
template <typename T> T *in(QDialog *dialog, const char *name)
{
    // findChild searches recursively, so the widget may sit inside any layout container of the
    // dialog.
    T *child = dialog->findChild<T *>(QString::fromLatin1(name));
    // qFatal instead of QVERIFY because the helper must return a pointer; it aborts the whole test
    // run, so the remaining tests are not run either.
    if (!child)
        qFatal("no child widget named %s in the dialog", name);
    return child;
}

// A mode that no write of ours leaves behind, so a rewrite shows even when the content stays.
void mark_unwritten(const WorkDir &dir)
{
    // std::filesystem::permissions replaces all permission bits by default, so the file ends up as
    // mode 0640: owner read and write plus group read.
    fs::permissions(dir.conf_path().toStdString(),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Meaningful only after mark_unwritten: the group-read bit set there makes owner_only fail until
// the file is written again.
bool rewritten(const WorkDir &dir)
{
    return owner_only(dir.conf_path());
}

} // namespace

// Each slot with a _data partner runs once per row added there, and QFETCH reads that row's
// columns by name and type.
class TestTokenDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opens_modal_without_waiting();
    void old_token_is_masked_data();
    void old_token_is_masked();
    void old_token_gives_nothing_away();
    void no_dialog_without_settings_data();
    void no_dialog_without_settings();
    void buttons_write_the_token_data();
    void buttons_write_the_token();
    void bad_update_is_refused_data();
    void bad_update_is_refused();
    void edits_made_while_open_survive_data();
    void edits_made_while_open_survive();
    void pasted_line_ends_are_dropped_data();
    void pasted_line_ends_are_dropped();
    void long_paste_is_kept_whole_or_refused_data();
    void long_paste_is_kept_whole_or_refused();
    void deleted_token_fails_a_token_lookup();
    void closing_writes_nothing_data();
    void closing_writes_nothing();
    void main_window_takes_no_input();
    void every_dialog_is_destroyed();
    void dialog_before_the_first_frame_has_the_icon();
};

// Checks that "Edit Token" returns while the dialog stays open, then the dialog's window
// properties, labels, focus and layout.
void TestTokenDialog::opens_modal_without_waiting()
{
    WorkDir dir(token_conf);
    AppWindow app(offline);
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));

    // A nested event loop would run this before "Edit Token" returned, and end it.
    bool nested_loop = false;
    // A zero-interval timer fires only when an event loop processes timers, so it can fire during
    // click() only if the action spins its own loop.
    QTimer probe;
    probe.setSingleShot(true);
    connect(&probe, &QTimer::timeout, this, [&nested_loop] {
        nested_loop = true;
        // Closing the modal inside a nested loop lets that loop end, so a failing run reports the
        // failure instead of hanging.
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    probe.start(0);
    // click() runs the action and nothing else of the event loop.
    app.find<QPushButton>("methodButton")->click();
    // Stopped so the timer cannot fire later, during a QTRY wait, and close the dialog this test
    // still inspects.
    probe.stop();
    QVERIFY2(!nested_loop, "\"Edit Token\" waited for the dialog to close");
    auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    QVERIFY(dialog);
    QCOMPARE(dialog->parent(), app.window());
    QCOMPARE(dialog->objectName(), "editTokenWindow");

    QVERIFY(dialog->isWindow());
    // ApplicationModal blocks input to every other window of the application, not only to the
    // parent.
    QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
    QCOMPARE(dialog->windowTitle(), "Token");
    QVERIFY(!dialog->windowIcon().isNull());
    // Equal cache keys show that the dialog carries the application's own icon, not merely some
    // non-null icon.
    QCOMPARE(dialog->windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
    // qWaitForWindowActive() would be satisfied by the active main window, the dialog's parent.
    QTRY_COMPARE(QApplication::activeWindow(), dialog);
    // Equal minimum and maximum sizes make the dialog impossible to resize.
    QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
    QCOMPARE(dialog->size(), dialog->minimumSize());

    QStringList labels;
    // findChildren returns children in creation order, so the comparison also fixes the order of
    // the labels and that there are exactly two.
    for (const QLabel *label : dialog->findChildren<QLabel *>())
        labels << label->text();
    QCOMPARE(labels, QStringList({"Old Token", "New Token"}));
    auto *old_token = in<QLineEdit>(dialog, "oldToken");
    auto *new_token = in<QLineEdit>(dialog, "newToken");
    // Focus starts in the new-token entry, so typing goes there straight away.
    QCOMPARE(QApplication::focusWidget(), new_token);
    QCOMPARE(new_token->text(), QString());
    QVERIFY(old_token->isReadOnly());
    QCOMPARE(old_token->echoMode(), QLineEdit::Password);

    // One row each, top to bottom; the buttons span the dialog's whole width.
    int bottom = old_token->geometry().bottom();
    // geometry().bottom() is y + height - 1, so a strictly greater y means the rows do not
    // overlap.
    QVERIFY(new_token->y() > bottom);
    bottom = new_token->geometry().bottom();
    // Each button in turn must sit below the widget before it, in the order listed here.
    for (auto [name, text] :
         {std::pair{"btnUpdateToken", "Update Token"}, std::pair{"btnDeleteToken", "Delete Token"},
          std::pair{"btnCancel", "Cancel"}}) {
        auto *button = in<QPushButton>(dialog, name);
        QCOMPARE(button->text(), text);
        QVERIFY2(button->y() > bottom, name);
        // Equal widths mean the buttons run from edge to edge of the dialog with no side margins.
        QCOMPARE(button->width(), dialog->width());
        bottom = button->geometry().bottom();
    }
}

// Rows give the file at start-up, an optional rewrite after start-up and the old token the dialog
// must show.
void TestTokenDialog::old_token_is_masked_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("edited"); // written after start-up; empty: left alone
    QTest::addColumn<QString>("shown");
    QTest::addRow("stored") << token_conf << QByteArray() << "abc";
    QTest::addRow("changed by hand after start-up")
        << token_conf << QByteArray("[token]\nid = s3cr3t-T0ken\nuse = True\n") << "s3cr3t-T0ken";
    // With no id entry, or with no token section at all, the old-token field is empty instead of
    // the dialog being refused.
    QTest::addRow("no id entry") << QByteArray("[token]\nuse = True\n") << QByteArray() << "";
    QTest::addRow("token section removed by hand")
        << token_conf << QByteArray("[other]\nkey = value\n") << "";
}

// The file may be rewritten after the window started, so the dialog has to read the token when it
// opens.
void TestTokenDialog::old_token_is_masked()
{
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, edited);
    QFETCH(QString, shown);
    WorkDir dir(start);
    AppWindow app(offline);
    if (!edited.isEmpty())
        dir.write_conf(edited);

    QDialog *dialog = open_dialog(app);
    QVERIFY(dialog);
    auto *old_token = in<QLineEdit>(dialog, "oldToken");
    QCOMPARE(old_token->text(), shown);
    // In Password echo mode displayText holds one mask character per character of the text, so
    // "abc" shows as three identical mask characters.
    const QString masked = old_token->displayText();
    QCOMPARE(masked.size(), shown.size());
    if (!shown.isEmpty()) {
        QCOMPARE(masked, QString(shown.size(), masked.front()));
        // The mask character must not occur in the token, so the display cannot coincide with the
        // token itself.
        QVERIFY(!shown.contains(masked.front()));
    }
}

// Checks that the old token cannot leave the field by copy, cut, drag or context menu.
void TestTokenDialog::old_token_gives_nothing_away()
{
    WorkDir dir(token_conf);
    AppWindow app(offline);
    QDialog *dialog = open_dialog(app);
    QVERIFY(dialog);
    QTRY_COMPARE(QApplication::activeWindow(), dialog);
    auto *old_token = in<QLineEdit>(dialog, "oldToken");

    // A known clipboard value makes any copy visible as a change.
    QApplication::clipboard()->setText("before");
    // Three routes are tried: the copy() slot, the Copy and Cut standard keys, and Ctrl+Insert.
    old_token->selectAll();
    old_token->copy();
    for (const QKeySequence::StandardKey key : {QKeySequence::Copy, QKeySequence::Cut})
        QTest::keySequence(old_token, QKeySequence(key));
    QTest::keyClick(old_token, Qt::Key_Insert, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), "before");
    // The text is unchanged, so Cut removed nothing either.
    QCOMPARE(old_token->text(), "abc");

    QVERIFY(!old_token->dragEnabled());
    QCOMPARE(old_token->contextMenuPolicy(), Qt::NoContextMenu);
    // The right click that opens the new-token entry's menu opens none on the old token.
    click_as_user(in<QLineEdit>(dialog, "newToken"), Qt::RightButton);
    QTRY_VERIFY(QApplication::activePopupWidget());
    QApplication::activePopupWidget()->close();
    QTRY_VERIFY(!QApplication::activePopupWidget());
    click_as_user(old_token, Qt::RightButton);
    // A QTRY loop cannot wait for something to stay absent; the fixed wait gives a menu time to
    // appear if one were coming.
    QTest::qWait(50);
    QVERIFY(!QApplication::activePopupWidget());
}

// Rows give the change made after start-up and the message shown when "Edit Token" is clicked.
void TestTokenDialog::no_dialog_without_settings_data()
{
    QTest::addColumn<QByteArray>("edited"); // empty: the file is deleted
    QTest::addColumn<QString>("message");
    QTest::addRow("file deleted")
        << QByteArray() << "Problem reading config file:\nConfig file not exists: files/conf.ini";
    QTest::addRow("unparsable") << QByteArray("[token]\nid = abc\nuse = True\nnot a setting\n")
                                << "Problem reading config file:\nline 4: expected \"key = "
                                   "value\" or \"[section]\"";
}

// When the file is gone or unreadable at the click, the window shows a red message and opens no
// dialog.
void TestTokenDialog::no_dialog_without_settings()
{
    QFETCH(QByteArray, edited);
    QFETCH(QString, message);
    WorkDir dir(token_conf);
    AppWindow app(offline);
    if (edited.isEmpty())
        QVERIFY(QFile::remove(dir.conf_path()));
    else
        dir.write_conf(edited);

    click_as_user(app.find<QPushButton>("methodButton"));
    QVERIFY(!QApplication::activeModalWidget());
    // An empty child list also rules out a dialog that was created but never shown.
    QVERIFY(app.window()->findChildren<QDialog *>().isEmpty());
    QCOMPARE(app.msg(), message);
    QCOMPARE(app.msg_colour(), QColor("red"));
}

// Rows give the file, the typed text, the button pressed, the expected file, the message and the
// token the dialog shows when reopened.
void TestTokenDialog::buttons_write_the_token_data()
{
    QTest::addColumn<QByteArray>("conf");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("message"); // empty: the earlier message stays
    QTest::addColumn<QString>("read_back");

    // A comment, a blank line and another section make the written column check that all of them
    // survive byte for byte.
    const QByteArray conf = "# mine\n[token]\nid = old\nuse = True\n\n[other]\nkey = value\n";
    // conf is const inside the lambda, so a copy is taken before the in-place replace.
    auto with_id = [conf](const QByteArray &line) {
        return QByteArray(conf).replace("id = old", line);
    };
    QTest::addRow("typed token") << conf << "n3w-T0k" << QByteArray("btnUpdateToken")
                                 << with_id("id = n3w-T0k") << "Token updated."
                                 << "n3w-T0k";
    // The file keeps the spaces exactly as typed, while the reopened dialog shows the value
    // trimmed to "tok en".
    QTest::addRow("spaces kept as typed") << conf << "  tok en  " << QByteArray("btnUpdateToken")
                                          << with_id("id =   tok en  ") << "Token updated."
                                          << "tok en";
    // With no id line yet, the new line is added after the section's last entry.
    QTest::addRow("no id entry yet")
        << QByteArray("[token]\nuse = True\n") << "n3w" << QByteArray("btnUpdateToken")
        << QByteArray("[token]\nuse = True\nid = n3w\n") << "Token updated."
        << "n3w";
    // Empty text leaves the content unchanged but still rewrites the file; the message stays
    // no_address and the colour red.
    QTest::addRow("empty text rewrites unchanged")
        << conf << "" << QByteArray("btnUpdateToken") << conf << ""
        << "old";
    // Deleting writes an empty id instead of removing the line, whatever the entry holds.
    QTest::addRow("delete") << conf << "" << QByteArray("btnDeleteToken") << with_id("id = ")
                            << "Token deleted."
                            << "";
    QTest::addRow("delete ignores the entry")
        << conf << "n3w" << QByteArray("btnDeleteToken") << with_id("id = ") << "Token deleted."
        << "";
}

void TestTokenDialog::buttons_write_the_token()
{
    QFETCH(QByteArray, conf);
    QFETCH(QString, typed);
    QFETCH(QByteArray, button);
    QFETCH(QByteArray, written);
    QFETCH(QString, message);
    QFETCH(QString, read_back);
    WorkDir dir(conf);
    AppWindow app(offline);
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));
    // Setting a message first lets the checks below see whether the button replaced it.
    click_as_user(app.find<QPushButton>("btnSearch"));
    QCOMPARE(app.msg(), no_address);

    QPointer<QDialog> dialog = open_dialog(app);
    QVERIFY(dialog);
    auto *new_token = in<QLineEdit>(dialog, "newToken");
    QTest::keyClicks(new_token, typed);
    QCOMPARE(new_token->text(), typed);
    // Marked after the dialog opened, so only a write caused by the button counts as a rewrite.
    mark_unwritten(dir);
    click_as_user(in<QPushButton>(dialog, button.constData()));

    // A QPointer becomes null only when the dialog is destroyed, so this waits for destruction,
    // not merely for the dialog to hide.
    QTRY_VERIFY(dialog.isNull());
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(dir.conf(), written);
    QVERIFY(rewritten(dir));
    QCOMPARE(app.msg(), message.isEmpty() ? no_address : message);
    QCOMPARE(app.msg_colour(), QColor(message.isEmpty() ? "red" : "green"));
    QVERIFY(app.find<QRadioButton>("radioToken")->isChecked());

    // Reopening shows the token as read back from the file, not the text that was typed.
    dialog = open_dialog(app);
    QVERIFY(dialog);
    QCOMPARE(in<QLineEdit>(dialog, "oldToken")->text(), read_back);
}

// Each row ends with the refusal reason shown after "Problem updating Token:".
void TestTokenDialog::bad_update_is_refused_data()
{
    // Before the dialog opens; "*...": after it opened; "-": deleted after it opened.
    QTest::addColumn<QByteArray>("edited");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QString>("reason");

    const QString control = "the value holds a line break or another control character";
    const QString missing = "Config file not exists: files/conf.ini";
    QTest::addRow("line feed") << QByteArray() << "ab\ncd" << QByteArray("btnUpdateToken")
                               << control;
    QTest::addRow("carriage return and line feed")
        << QByteArray() << "ab\r\nuse = False" << QByteArray("btnUpdateToken") << control;
    QTest::addRow("escape character")
        << QByteArray() << "ab\x1b[2Jcd" << QByteArray("btnUpdateToken") << control;
    // The line ends around the value alone would be dropped, as pasted_line_ends_are_dropped
    // shows, but the line break inside still refuses the update.
    QTest::addRow("line break inside, line ends around") << QByteArray() << "\nab\ncd\r\n"
                                                         << QByteArray("btnUpdateToken") << control;
    // Dropping the trailing line feed leaves the escape character, which still refuses the update.
    QTest::addRow("escape before the line end") << QByteArray() << "abcd\x1b\n"
                                                << QByteArray("btnUpdateToken") << control;
    QTest::addRow("token section removed by hand")
        << QByteArray("[other]\nkey = value\n") << "n3w" << QByteArray("btnUpdateToken")
        << "no section \"token\" in the settings";
    // The leading '*' means the file is written only after the dialog opened, so the dialog itself
    // opened normally.
    QTest::addRow("made unparsable while open, update")
        << QByteArray("*[token]\nid = abc\nuse = True\nhalf-edited line\n") << "n3w"
        << QByteArray("btnUpdateToken")
        << "the file could not be read again, so it is left as it is: line 4: expected \"key = "
           "value\" or \"[section]\"";
    QTest::addRow("made unparsable while open, delete")
        << QByteArray("*[token]\nid = abc\n[token]\n") << "" << QByteArray("btnDeleteToken")
        << "the file could not be read again, so it is left as it is: line 3: section "
           "\"token\" appears twice";
    QTest::addRow("file deleted, update")
        << QByteArray("-") << "n3w" << QByteArray("btnUpdateToken") << missing;
    QTest::addRow("file deleted, delete")
        << QByteArray("-") << "" << QByteArray("btnDeleteToken") << missing;
}

// Opens the dialog, spoils the file or the pasted value, presses the button, then checks the
// message and that the file is exactly as before.
void TestTokenDialog::bad_update_is_refused()
{
    QFETCH(QByteArray, edited);
    QFETCH(QString, pasted);
    QFETCH(QByteArray, button);
    QFETCH(QString, reason);
    WorkDir dir(token_conf);
    AppWindow app(offline);
    // An empty edited value means the file stays at token_conf; a plain value is written before
    // the dialog opens.
    const bool later = edited.startsWith('*');
    if (edited != "-" && !edited.isEmpty() && !later)
        dir.write_conf(edited);
    QPointer<QDialog> dialog = open_dialog(app);
    QVERIFY(dialog);
    if (edited == "-")
        QVERIFY(QFile::remove(dir.conf_path()));
    if (later)
        dir.write_conf(edited.mid(1));
    // Taken after every change, so the comparison shows that the refused update wrote nothing at
    // all.
    const QByteArray before = dir.conf();
    // A deleted file has no mode to mark.
    if (edited != "-")
        mark_unwritten(dir);

    auto *new_token = in<QLineEdit>(dialog, "newToken");
    QApplication::clipboard()->setText(pasted);
    new_token->paste();
    // The entry keeps control characters as pasted, so any refusal comes from the update itself,
    // not from the entry.
    QCOMPARE(new_token->text(), pasted);
    click_as_user(in<QPushButton>(dialog, button.constData()));

    QTRY_VERIFY(dialog.isNull());
    QCOMPARE(app.msg(), "Problem updating Token:\n" + reason);
    QCOMPARE(app.msg_colour(), QColor("red"));
    QVERIFY(app.open());
    // A refused update must not create the deleted file again.
    if (edited == "-") {
        QVERIFY(!QFile::exists(dir.conf_path()));
    } else {
        QCOMPARE(dir.conf(), before);
        QVERIFY(!rewritten(dir));
    }
}

// The replaced column says whether the edit comes as a write in place or as a new file renamed
// over the old one.
void TestTokenDialog::edits_made_while_open_survive_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<bool>("replaced"); // a new file renamed over the old, as editors save
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("message");

    // Extra key, comment and proxy section that no write of the dialog knows about; they must
    // still be there afterwards.
    const QByteArray edited =
        "# edited meanwhile\n[token]\nid = abc\nuse = True\nnote = by hand\n\n[proxy]\nhost = x\n";
    QTest::addRow("update, edited in place")
        << QByteArray("btnUpdateToken") << false
        << QByteArray(edited).replace("id = abc", "id = n3w") << "Token updated.";
    QTest::addRow("update, replaced")
        << QByteArray("btnUpdateToken") << true
        << QByteArray(edited).replace("id = abc", "id = n3w") << "Token updated.";
    QTest::addRow("delete, replaced")
        << QByteArray("btnDeleteToken") << true << QByteArray(edited).replace("id = abc", "id = ")
        << "Token deleted.";
}

// The file is changed by hand or by another program while the dialog is open: the update applies
// its change to the file as it is now, and everything else edited meanwhile stays.
void TestTokenDialog::edits_made_while_open_survive()
{
    QFETCH(QByteArray, button);
    QFETCH(bool, replaced);
    QFETCH(QByteArray, written);
    QFETCH(QString, message);
    WorkDir dir(token_conf);
    AppWindow app(offline);
    QPointer<QDialog> dialog = open_dialog(app);
    QVERIFY(dialog);
    QTest::keyClicks(in<QLineEdit>(dialog, "newToken"), "n3w");

    const QByteArray edited =
        "# edited meanwhile\n[token]\nid = abc\nuse = True\nnote = by hand\n\n[proxy]\nhost = x\n";
    // rename() puts a new inode at the path, so only a reader that opens the path again at the
    // click sees the edit.
    if (replaced) {
        QFile other(dir.conf_path() + ".new");
        QVERIFY(other.open(QIODevice::WriteOnly));
        // write() returns a qint64 count, which must match the full size.
        QCOMPARE(other.write(edited), edited.size());
        other.close();
        QCOMPARE(::rename(QFile::encodeName(other.fileName()).constData(),
                          QFile::encodeName(dir.conf_path()).constData()),
                 0);
    } else {
        dir.write_conf(edited);
    }
    click_as_user(in<QPushButton>(dialog, button.constData()));

    QTRY_VERIFY(dialog.isNull());
    QCOMPARE(app.msg(), message);
    QCOMPARE(dir.conf(), written);
    QVERIFY(rewritten(dir));
}

// Rows give the pasted text and the id line it must produce.
void TestTokenDialog::pasted_line_ends_are_dropped_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QByteArray>("line");
    QTest::addRow("line feed after") << "abcdef1234\n" << QByteArray("id = abcdef1234");
    QTest::addRow("line ends on both sides") << "\r\n\nabc\r\n" << QByteArray("id = abc");
    // Only line breaks are dropped from the ends; the spaces inside and around them stay, giving
    // "id =  ab c ".
    QTest::addRow("spaces inside them kept") << "\n ab c \n" << QByteArray("id =  ab c ");
}

// A token copied from a terminal often brings its line break along.
void TestTokenDialog::pasted_line_ends_are_dropped()
{
    QFETCH(QString, pasted);
    QFETCH(QByteArray, line);
    WorkDir dir(token_conf);
    AppWindow app(offline);
    QPointer<QDialog> dialog = open_dialog(app);
    QVERIFY(dialog);
    QApplication::clipboard()->setText(pasted);
    in<QLineEdit>(dialog, "newToken")->paste();
    // The entry still holds the line breaks; they are dropped when the value is saved.
    QCOMPARE(in<QLineEdit>(dialog, "newToken")->text(), pasted);
    click_as_user(in<QPushButton>(dialog, "btnUpdateToken"));

    QTRY_VERIFY(dialog.isNull());
    QCOMPARE(app.msg(), "Token updated.");
    QCOMPARE(dir.conf(), QByteArray(token_conf).replace("id = abc", line));
}

// Rows give the pasted length and whether the value must be stored.
void TestTokenDialog::long_paste_is_kept_whole_or_refused_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("kept");
    // 100,000 characters is more than QLineEdit's default maxLength of 32767.
    QTest::addRow("100 KB, past an entry's usual limit") << 100'000 << true;
    // 2 << 20 is 2,097,152 characters, twice the 1 MiB limit.
    QTest::addRow("2 MiB, more than the file holds") << (2 << 20) << false;
    // The entry takes it; the file with it would be larger than the next start reads.
    QTest::addRow("1 MiB with what was typed, more than the file holds with the rest")
        << (1 << 20) - 5 << false;
}

// A paste is never cut without a word: it is stored whole, or refused with a message and nothing
// written.
void TestTokenDialog::long_paste_is_kept_whole_or_refused()
{
    QFETCH(int, length);
    QFETCH(bool, kept);
    WorkDir dir(token_conf);
    AppWindow app(offline);
    QPointer<QDialog> dialog = open_dialog(app);
    QVERIFY(dialog);
    auto *new_token = in<QLineEdit>(dialog, "newToken");
    QTest::keyClicks(new_token, "typed");
    const QString pasted(length, QLatin1Char('t'));
    QApplication::clipboard()->setText(pasted);
    new_token->paste();
    // The limit is checked on paste only when typed plus pasted exceeds 1 MiB: 2,097,152 + 5 does,
    // while 1,048,571 + 5 equals 1,048,576 and does not.
    if (!kept && length + 5 > (1 << 20)) {
        QCOMPARE(app.msg(), "Problem updating Token:\nthe text is longer than the settings file "
                            "can hold (1 MiB)");
        QCOMPARE(app.msg_colour(), QColor("red"));
        // The entry keeps only what was typed: the paste is refused whole, not cut short.
        QCOMPARE(new_token->text(), "typed");
        // A paste refused in the entry leaves the dialog open for another try.
        QVERIFY(dialog);
        QCOMPARE(dir.conf(), token_conf);
        return;
    }
    click_as_user(in<QPushButton>(dialog, "btnUpdateToken"));
    QTRY_VERIFY(dialog.isNull());
    // This row passes the entry and is refused when saving, with the file untouched.
    if (!kept) {
        QCOMPARE(app.msg(), "Problem updating Token:\nthe settings would be larger than 1 MiB, so "
                            "the file is left as it is");
        QCOMPARE(dir.conf(), token_conf);
        return;
    }
    QCOMPARE(app.msg(), "Token updated.");
    // "abc" occurs once in token_conf, so the id becomes the typed text followed by the paste.
    QCOMPARE(dir.conf(), QByteArray(token_conf).replace("abc", "typed" + pasted.toLatin1()));
}

// After the token is deleted, a token lookup stops before the network even though the server would
// answer.
void TestTokenDialog::deleted_token_fails_a_token_lookup()
{
    TestServer server;
    server.answer("/8.8.8.8/", {200, R"({"ip": "8.8.8.8"})"});
    WorkDir dir(token_conf);
    AppWindow app(
        Vardelle::Services{.base_url = server.base_url(), .http = {.ca_file = server.ca_file()}});
    QPointer<QDialog> dialog = open_dialog(app);
    QVERIFY(dialog);
    click_as_user(in<QPushButton>(dialog, "btnDeleteToken"));
    QTRY_VERIFY(dialog.isNull());
    QCOMPARE(app.msg(), "Token deleted.");

    QTest::keyClicks(app.find<QLineEdit>("ip"), "8.8.8.8");
    click_as_user(app.find<QPushButton>("btnSearch"));
    QCOMPARE(app.msg(), "Error searching the IP:\nYour Token ID is empty.");
    QCOMPARE(app.msg_colour(), QColor("red"));
    // No request reached the server, so the empty token was caught in the window before any
    // lookup.
    QVERIFY(server.requests().empty());
}

// Rows give each way of closing the dialog without a button that writes.
void TestTokenDialog::closing_writes_nothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addRow("Cancel") << "cancel";
    QTest::addRow("Escape in the entry") << "escape entry";
    QTest::addRow("Escape on a button") << "escape button";
    QTest::addRow("window close control") << "close control";
}

// Every way of closing must leave the file, its mode and the message untouched.
void TestTokenDialog::closing_writes_nothing()
{
    QFETCH(QString, how);
    WorkDir dir(token_conf);
    AppWindow app(offline);
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));
    QPointer<QDialog> dialog = open_dialog(app);
    QVERIFY(dialog);
    QTRY_COMPARE(QApplication::activeWindow(), dialog.data());
    auto *new_token = in<QLineEdit>(dialog, "newToken");
    QTest::keyClicks(new_token, "n3w");
    // Marked after typing, so only a write caused by closing would count.
    mark_unwritten(dir);

    if (how == "cancel") {
        click_as_user(in<QPushButton>(dialog, "btnCancel"));
    } else if (how == "escape entry") {
        QTest::keyClick(new_token, Qt::Key_Escape);
    } else if (how == "escape button") {
        auto *update = in<QPushButton>(dialog, "btnUpdateToken");
        update->setFocus();
        // Escape must close the dialog even while a button other than Cancel has focus.
        QTest::keyClick(update, Qt::Key_Escape);
    } else {
        // A close event sent to the native window takes the same path as the window manager's
        // close control.
        QCloseEvent close;
        QCoreApplication::sendEvent(dialog->windowHandle(), &close);
    }

    QTRY_VERIFY(dialog.isNull());
    QVERIFY(app.open());
    QVERIFY(app.window()->isVisible());
    QCOMPARE(dir.conf(), token_conf);
    QVERIFY(!rewritten(dir));
    QCOMPARE(app.msg(), QString());
}

// While the dialog is open, clicks on the main window change nothing; once it is gone, the same
// clicks work.
void TestTokenDialog::main_window_takes_no_input()
{
    WorkDir dir(token_conf);
    AppWindow app(offline);
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));
    QPointer<QDialog> dialog = open_dialog(app);
    QVERIFY(dialog);
    QCOMPARE(QApplication::activeModalWidget(), dialog.data());

    mark_unwritten(dir);
    // These clicks go through window input, so the modal dialog blocks them, unlike the widget
    // overloads of QTest.
    click_as_user(app.find<QPushButton>("btnSearch"));
    click_as_user(app.find<QRadioButton>("radioFree"));
    click_as_user(app.find<QPushButton>("methodButton"));
    QCOMPARE(app.msg(), QString());
    QVERIFY(app.find<QRadioButton>("radioToken")->isChecked());
    // Exactly one dialog shows that the blocked "Edit Token" click did not open a second one.
    QCOMPARE(app.window()->findChildren<QDialog *>().size(), 1);
    QVERIFY(!rewritten(dir));
    QVERIFY(dialog->isVisible());

    // The same clicks reach the window once the dialog is gone.
    click_as_user(in<QPushButton>(dialog, "btnCancel"));
    QTRY_VERIFY(dialog.isNull());
    // Proves the earlier clicks failed only because of the dialog.
    click_as_user(app.find<QPushButton>("btnSearch"));
    QCOMPARE(app.msg(), no_address);
    click_as_user(app.find<QRadioButton>("radioFree"));
    QVERIFY(app.find<QRadioButton>("radioFree")->isChecked());
}

// Opens and closes the dialog fifty times, then checks that none is left behind and that an open
// one goes with the window.
void TestTokenDialog::every_dialog_is_destroyed()
{
    WorkDir dir(token_conf);
    AppWindow app(offline);
    for (int i = 0; i < 50; ++i) {
        QPointer<QDialog> dialog = open_dialog(app);
        QVERIFY(dialog);
        // Odd rounds close with Escape, even rounds with Cancel, so both paths are repeated.
        if (i % 2)
            QTest::keyClick(in<QLineEdit>(dialog, "newToken"), Qt::Key_Escape);
        else
            click_as_user(in<QPushButton>(dialog, "btnCancel"));
        QTRY_VERIFY(dialog.isNull());
    }
    QVERIFY(app.window()->findChildren<QDialog *>().isEmpty());

    // An open dialog goes with the main window.
    QPointer<QDialog> dialog = open_dialog(app);
    QVERIFY(dialog);
    // A QObject deletes its children in its destructor, so the dialog is already null here and no
    // QTRY wait is needed.
    delete app.window();
    QVERIFY(dialog.isNull());
}

// The icon is installed after the main window's first frame; a dialog opened before then has it
// too.
void TestTokenDialog::dialog_before_the_first_frame_has_the_icon()
{
    WorkDir dir(token_conf);
    // A null application icon makes the later comparison show that the dialog received the icon
    // set afterwards.
    QApplication::setWindowIcon(QIcon());
    const std::unique_ptr<QWidget> window = std::make_unique<MainWindow>();
    auto *app = new Vardelle(window.get(), offline);
    // Called directly on a window that was never shown, so no frame has been drawn yet.
    app->edit_token();
    auto *dialog = window->findChild<QDialog *>("editTokenWindow");
    QVERIFY(dialog);
    QVERIFY(!dialog->windowIcon().isNull());
    // The same cache key as the application's icon, which is no longer null once the dialog was
    // opened.
    QCOMPARE(dialog->windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
}

// QTEST_MAIN builds the application object and runs the slots in the order they are declared.
QTEST_MAIN(TestTokenDialog)
#include "tst_token_dialog.moc"
