// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "support/app_window.h"
#include "support/child_process.h"
#include "support/lookup.h"
#include "support/pdf_text.h"
#include "support/settings_text.h"
#include "support/test_server.h"
#include "support/test_util.h"
#include "support/work_dir.h"

#include <poppler-page.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string token = "tok-Zq7-unique-41";
const QByteArray secret_conf = token_conf_with(token.c_str());
const std::string small_answer = R"({"ip": "8.8.8.8", "anycast": true, "city": "Mountain View"})";
const QString small_table = "ip       8.8.8.8\nanycast  true\ncity     Mountain View";
const QStringList small_lines = {"ip - 8.8.8.8", "anycast - true", "city - Mountain View"};
const QString refused = "Error in PDF creation.\n Error: Only PDF files are allowed.";

// One row of text on a PDF page as poppler reads it back; the first word's box in millimetres
// from the page's top left corner, and its font.
struct Row
{
    QString text;
    double left = 0, top = 0, right = 0, bottom = 0;
    std::string font;
    double size = 0;
};
using Pages = std::vector<std::vector<Row>>;

constexpr double mm_per_pt = 25.4 / 72;

// poppler gives right-to-left text in the order it is drawn and in its shaped (presentation) forms;
// this turns it back into the text that was written.
QString reading_order(const QString &drawn)
{
    QString text = drawn.normalized(QString::NormalizationForm_KC);
    const auto rtl = [&text](qsizetype i) {
        const QChar::Direction direction = text[i].direction();
        return direction == QChar::DirR || direction == QChar::DirAL;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype end = i;
        while (end < text.size() && rtl(end))
            ++end;
        std::reverse(text.begin() + i, text.begin() + end);
        i = end;
    }
    return text;
}

// Words belong to the row whose box holds their vertical middle. A blank between words is a gap
// wider than a thin space: poppler's own "space after" misses some.
std::vector<Row> page_rows(const poppler::page &page)
{
    std::vector<Row> rows;
    for (const poppler::text_box &box : page.text_list(poppler::page::text_list_include_font)) {
        const poppler::rectf r = box.bbox();
        const double middle = (r.y() + r.height() / 2) * mm_per_pt;
        const bool new_row =
            rows.empty() || middle < rows.back().top || middle > rows.back().bottom;
        if (new_row)
            rows.push_back({QString(), r.x() * mm_per_pt, r.y() * mm_per_pt, 0,
                            r.bottom() * mm_per_pt, box.get_font_name(), box.get_font_size()});
        Row &row = rows.back();
        if (!new_row && r.x() * mm_per_pt - row.right > 0.5)
            row.text += QLatin1Char(' ');
        row.text += from_ustring(box.text());
        row.right = std::max(row.right, r.right() * mm_per_pt);
    }
    for (Row &row : rows)
        row.text = reading_order(row.text);
    return rows;
}

Pages read_pdf(const QString &path)
{
    const std::unique_ptr<poppler::document> doc = open_pdf(path);
    if (!doc)
        qFatal("poppler cannot read %s", qPrintable(path));
    Pages pages;
    for (int i = 0; i < doc->pages(); ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        pages.push_back(page_rows(*page));
    }
    return pages;
}

QStringList texts(const Pages &pages)
{
    QStringList all;
    for (const auto &page : pages)
        for (const Row &row : page)
            all << row.text;
    return all;
}

// Puts wrapped rows back together into the member lines they came from: a line goes on in the
// next row, and the blank at which it wrapped is not drawn. Rows left over stay as they are.
QStringList rejoin(const QStringList &rows, const QStringList &lines)
{
    QStringList joined;
    qsizetype next = 0;
    for (const QString &line : lines) {
        if (next == rows.size())
            break;
        QString text = rows[next++];
        while (text.size() < line.size() && next < rows.size() && line.startsWith(text)) {
            if (line[text.size()] == QLatin1Char(' '))
                text += QLatin1Char(' ');
            text += rows[next++];
        }
        joined << text;
    }
    while (next < rows.size())
        joined << rows[next++];
    return joined;
}

// Answers the next modal dialog from a timer: types the name into a save dialog and accepts it,
// or cancels it when the name is null. Gives up after a bound, so a test fails instead of hanging.
class SaveDialogDriver : public QObject
{
public:
    explicit SaveDialogDriver(QString name) : name_(std::move(name))
    {
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start(20);
        waited_.start();
    }

    bool seen = false;
    QStringList filters;
    QString suffix;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    QString folder;
    QString proposed; // the name the dialog offers

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            if (waited_.hasExpired(10000)) {
                timer_.stop();
                if (modal)
                    modal->close();
            }
            return;
        }
        timer_.stop();
        seen = true;
        filters = dialog->nameFilters();
        suffix = dialog->defaultSuffix();
        mode = dialog->acceptMode();
        folder = dialog->directory().absolutePath();
        auto *edit = dialog->findChild<QLineEdit *>("fileNameEdit");
        if (edit)
            proposed = edit->text();
        if (name_.isNull() || !edit) {
            dialog->reject();
            return;
        }
        edit->setText(name_);
        // QFileDialog::accept() is protected; through QDialog it reads the typed name.
        static_cast<QDialog *>(dialog)->accept();
    }

    QString name_;
    QTimer timer_;
    QElapsedTimer waited_;
};

// The cursor shown when a file was last put in place, recorded by this test program's own
// rename() and linkat(), which the toolkit's save calls: a PDF's write ends with one of them (a
// new file's name is linked, an old one is renamed over).
std::optional<Qt::CursorShape> cursor_when_placed;

// The main window after start-up against the local server; the path that "To PDF" gets is
// `chosen`, or the one typed into the real save dialog when `real_dialog` is set.
struct Export : Lookup
{
    explicit Export(const QByteArray &conf = free_conf, bool real_dialog = false)
        : Lookup(
              conf, real_dialog ? std::function<QString()>() : [this] { return chosen; })
    {}
    void lookup(const std::string &body)
    {
        server.answer_others({200, body});
        QTest::keyClicks(app.find<QLineEdit>("ip"), "8.8.8.8");
        press("btnSearch");
        QCOMPARE(app.msg(), "Request ok.");
    }
    void press(const char *button) { app.find<QPushButton>(button)->click(); }
    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }
    QStringList files() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    // Leaves a red message on the message line, as an earlier failed action would.
    void fail_an_action()
    {
        chosen = path("notes.txt");
        press("btnPDF");
        QCOMPARE(app.msg(), refused);
        QCOMPARE(app.msg_colour(), QColor("red"));
    }

    QString chosen;
};

void write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QString sample_text(int length, bool spaces)
{
    QString text;
    for (int i = 0; text.size() < length; ++i) {
        if (spaces && i % 7 == 6)
            text += QLatin1Char(' ');
        else
            text += QLatin1Char(char('a' + (i * 7) % 26));
    }
    return text;
}

} // namespace

extern "C" int rename(const char *from, const char *to) noexcept
{
    if (QCoreApplication::instance())
        cursor_when_placed = shown_cursor();
    static const auto next =
        reinterpret_cast<int (*)(const char *, const char *)>(::dlsym(RTLD_NEXT, "rename"));
    return next(from, to);
}

extern "C" int linkat(int from_folder, const char *from, int to_folder, const char *to,
                      int flags) noexcept
{
    if (QCoreApplication::instance())
        cursor_when_placed = shown_cursor();
    static const auto next = reinterpret_cast<int (*)(int, const char *, int, const char *, int)>(
        ::dlsym(RTLD_NEXT, "linkat"));
    return next(from_folder, from, to_folder, to, flags);
}

class TestExport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void copy_and_clear();
    void pdf_holds_the_last_lookup();
    void pdf_text_data();
    void pdf_text();
    void numbers_as_sent();
    void refused_names_data();
    void refused_names();
    void write_failure_data();
    void write_failure();
    void write_failing_part_way_keeps_the_old_file();
    void read_only_folder_keeps_the_old_file();
    void long_names_are_replaced_data();
    void long_names_are_replaced();
    void pdf_mode_data();
    void pdf_mode();
    void links_in_a_shared_folder_data();
    void links_in_a_shared_folder();
    void through_the_dialog_data();
    void through_the_dialog();
    void existing_file_replaced_only_on_yes_data();
    void existing_file_replaced_only_on_yes();
    void dialog_opens_in_documents_data();
    void dialog_opens_in_documents();
    void token_stays_out_and_clear_keeps_the_result();
    void input_given_while_writing_is_dropped();
};

void TestExport::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestExport::copy_and_clear()
{
    Export ex;
    ex.lookup(small_answer);
    QGuiApplication::clipboard()->setText("held before");

    ex.fail_an_action();
    ex.press("btnCopy");
    QCOMPARE(QGuiApplication::clipboard()->text(), small_table);
    QCOMPARE(ex.app.msg(), "Result copied to clipboard.");
    QCOMPARE(ex.app.msg_colour(), QColor("green"));

    ex.fail_an_action();
    for (int press = 0; press < 2; ++press) {
        ex.press("btnClear");
        QCOMPARE(ex.app.pane(), QString());
        QCOMPARE(ex.app.msg(), "Result deleted.");
        QCOMPARE(ex.app.msg_colour(), QColor("green"));
        QVERIFY(ex.app.buttons_enabled());
    }

    ex.press("btnCopy");
    QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    QCOMPARE(ex.app.msg(), "Result copied to clipboard.");
    QCOMPARE(ex.app.msg_colour(), QColor("green"));
}

// A second lookup replaces what the PDF holds as it replaces the pane.
void TestExport::pdf_holds_the_last_lookup()
{
    Export ex;
    ex.lookup(TestServer::data("8.8.8.8-anonymous.json"));
    ex.lookup(small_answer);
    ex.chosen = ex.path("last.pdf");
    ex.press("btnPDF");
    QCOMPARE(ex.app.msg(), "PDF created.");
    QCOMPARE(pdf_lines(ex.chosen), small_lines);
    // The document's title says what it holds.
    QCOMPARE(from_ustring(open_pdf(ex.chosen)->get_title()), "IP information for 8.8.8.8");
}

void TestExport::pdf_text_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("wraps");

    QTest::addRow("three members")
        << QByteArray::fromStdString(small_answer) << small_lines << 1 << false;
    QTest::addRow("sample answer")
        << QByteArray::fromStdString(TestServer::data("8.8.8.8-anonymous.json"))
        << QStringList{"ip - 8.8.8.8",
                       "hostname - dns.google",
                       "anycast - true",
                       "city - Mountain View",
                       "region - California",
                       "country - US",
                       "loc - 37.4056,-122.0775",
                       "org - AS15169 Google LLC",
                       "postal - 94043",
                       "timezone - America/Los_Angeles",
                       "readme - https://ipinfo.io/missingauth"}
        << 1 << false;
    QTest::addRow("other kinds of value")
        << QByteArray(R"({"n": 5, "f": -1.5, "z": null, "o": {"a": [1, "x"]}, "s": "two)"
                      R"(\nlines", "k\u202ey": "\t"})")
        << QStringList{"n - 5",
                       "f - -1.5",
                       "z - null",
                       R"(o - {"a":[1,"x"]})",
                       R"(s - two\nlines)",
                       R"(k\u202ey - \t)"}
        << 1 << false;
    // A right-to-left key stays on the left, the number after it on the right; Hangul, emoji and
    // symbols are drawn, and what the PDF cannot hold as text is written as the pane escapes it.
    QTest::addRow("other scripts")
        << QByteArray(R"({"city": "Москва", "name": "東京都千代田区", "region": "القاهرة",)"
                      R"( "שם": "123", "시": "서울특별시", "mood": "👍 fine ☺",)"
                      R"( "private": "x", "new": "🥲"})")
        << QStringList{"city - Москва",        "name - 東京都千代田区",
                       "region - القاهرة",     "שם - 123",
                       "시 - 서울특별시",      R"(mood - \ud83d\udc4d fine ☺)",
                       R"(private - \ue000x)", R"(new - \ud83e\udd72)"}
        << 1 << false;

    // 5,000 characters are laid out in several pieces.
    for (const int length : {600, 5000}) {
        for (const bool spaces : {false, true}) {
            const QString long_value = sample_text(length, spaces);
            QTest::addRow("%d characters, %s", length, spaces ? "words" : "one word")
                << QByteArray(R"({"ip": "8.8.8.8", "long": ")") + long_value.toLatin1() +
                       R"(", "city": "Mountain View"})"
                << QStringList{"ip - 8.8.8.8", "long - " + long_value, "city - Mountain View"}
                << (length == 600 ? 1 : 3) << true;
        }
    }

    core::Json many = core::Json::object();
    QStringList many_lines;
    for (int i = 0; i < 100; ++i) {
        const std::string key = QStringLiteral("k%1").arg(i, 3, 10, QLatin1Char('0')).toStdString();
        many[key] = "value " + std::to_string(i);
        many_lines << QString::fromStdString(key + " - value " + std::to_string(i));
    }
    QTest::addRow("100 members") << QByteArray::fromStdString(many.dump()) << many_lines << 4
                                 << false;
}

void TestExport::pdf_text()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, lines);
    QFETCH(int, pages);
    QFETCH(bool, wraps);
    Export ex;
    ex.lookup(body.toStdString());
    ex.chosen = ex.path("result.pdf");
    ex.press("btnPDF");
    QCOMPARE(ex.app.msg(), "PDF created.");
    QCOMPARE(ex.app.msg_colour(), QColor("green"));

    const Pages pdf = read_pdf(ex.chosen);
    const QStringList rows = texts(pdf);
    QCOMPARE(rejoin(rows, lines), lines);
    QCOMPARE(int(pdf.size()), pages);
    QCOMPARE(rows.size() > lines.size(), wraps);

    // A member's further rows stand 10 mm further in, and read with its first row as the member;
    // its first row holds the start of the value, not the key and " - " alone.
    std::vector<QStringList> members;
    for (const auto &page : pdf)
        for (const Row &row : page) {
            if (row.left < 15 || members.empty())
                members.emplace_back();
            members.back() << row.text;
        }
    QCOMPARE(members.size(), std::size_t(lines.size()));
    for (std::size_t m = 0; m < members.size(); ++m) {
        const QString &line = lines[qsizetype(m)];
        QCOMPARE(rejoin(members[m], {line}), QStringList{line});
        QVERIFY2(members[m].constFirst().size() > line.indexOf(" - ") + 3,
                 qPrintable(members[m].constFirst()));
    }

    // A4, rows 10 mm apart from the top margin down, text 10 mm from the sides (further rows of a
    // member 20 mm), Arial 12 pt; a page is full before the next begins.
    for (std::size_t p = 0; p < pdf.size(); ++p) {
        const std::vector<Row> &page = pdf[p];
        if (p + 1 < pdf.size())
            QCOMPARE(page.size(), std::size_t(27));
        for (std::size_t i = 0; i < page.size(); ++i) {
            const Row &row = page[i];
            const QString where = QStringLiteral("page %1 row %2: ").arg(p + 1).arg(i + 1);
            QVERIFY2(qAbs(row.top - (page[0].top + 10.0 * double(i))) < 0.2,
                     qPrintable(where + QString::number(row.top)));
            const double left = row.left < 15 ? 10 : 20;
            QVERIFY2(row.left > left - 0.5 && row.left < left + 0.5,
                     qPrintable(where + QString::number(row.left)));
            QVERIFY2(row.right < 200.5, qPrintable(where + QString::number(row.right)));
            QVERIFY2(row.top > 10 && row.bottom < 287, qPrintable(where));
            // Other scripts are drawn in the fonts that Arial falls back on.
            QVERIFY2(row.text.at(0).unicode() >= 0x80 ||
                         row.font.find("LiberationSans") != std::string::npos,
                     qPrintable(where + QString::fromStdString(row.font)));
            QVERIFY2(qAbs(row.size - 12) < 0.1, qPrintable(where + QString::number(row.size)));
        }
        QVERIFY(page[0].top < 20);
    }
}

// Numbers show as the service wrote them, the same in the pane and in the PDF.
void TestExport::numbers_as_sent()
{
    const std::vector<std::pair<QString, QString>> members = {
        {"big", "99999999999999999999"},
        {"low", "-9223372036854775809"},
        {"tiny", "1e-400"},
        {"price", "1.50"},
        {"list", "[1.50,-0.0,1E+2]"},
    };
    QStringList table;
    QStringList lines;
    for (const auto &[key, value] : members) {
        table << key.leftJustified(7) + value;
        lines << key + " - " + value;
    }
    Export ex;
    ex.lookup(R"({"big": 99999999999999999999, "low": -9223372036854775809, "tiny": 1e-400,)"
              R"( "price": 1.50, "list": [1.50, -0.0, 1E+2]})");
    QCOMPARE(ex.app.pane(), table.join('\n'));

    ex.chosen = ex.path("numbers.pdf");
    ex.press("btnPDF");
    QCOMPARE(ex.app.msg(), "PDF created.");
    QCOMPARE(texts(read_pdf(ex.chosen)), lines);
}

void TestExport::refused_names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("existing"); // the file's bytes before; null when there is none

    QTest::addRow("capitals") << "report.PDF" << QByteArray();
    QTest::addRow("existing text file") << "notes.txt" << QByteArray("my notes\n");
    QTest::addRow("existing, .pdf inside the name") << "report.pdf.bak" << QByteArray("backup");
}

void TestExport::refused_names()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, existing);
    Export ex;
    ex.lookup(small_answer);
    ex.chosen = ex.path(name);
    if (!existing.isNull())
        write_file(ex.chosen, existing);
    const QStringList before = ex.files();

    ex.press("btnPDF");

    QCOMPARE(ex.app.msg(), refused);
    QCOMPARE(ex.app.msg_colour(), QColor("red"));
    QCOMPARE(ex.files(), before);
    if (!existing.isNull())
        QCOMPARE(read_all(ex.chosen), existing);
}

void TestExport::write_failure_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");

    QTest::addRow("folder missing") << "missing/out.pdf"
                                    << "No such file or directory";
    QTest::addRow("parent is a file") << "files/conf.ini/out.pdf"
                                      << "Not a directory";
    QTest::addRow("name of a folder") << "files.pdf"
                                      << "Is a directory";
}

void TestExport::write_failure()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    Export ex;
    ex.lookup(small_answer);
    QVERIFY(QDir(ex.dir.path()).mkdir("files.pdf"));
    const QByteArray conf = ex.dir.conf();
    const QStringList before = ex.files();
    ex.chosen = ex.path(name);

    ex.press("btnPDF");

    QCOMPARE(ex.app.msg(), "Error in PDF creation.\n Error: " + reason);
    QCOMPARE(ex.app.msg_colour(), QColor("red"));
    QCOMPARE(ex.files(), before);
    QCOMPARE(ex.dir.conf(), conf);
    QVERIFY(QDir(ex.path("files.pdf")).isEmpty());
}

// A full disk, played by a file size limit in a child process: the old PDF stays whole and the
// failure is reported, not "PDF created.".
void TestExport::write_failing_part_way_keeps_the_old_file()
{
    Export ex;
    ex.lookup(small_answer);
    ex.chosen = ex.path("out.pdf");
    const QByteArray old(600, 'o');
    {
        QFile file(ex.chosen);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    ChildOptions options;
    options.file_size_limit = 1000;
    const ChildRun run = in_child_process(
        [&ex] {
            ex.press("btnPDF");
            return QStringList{ex.app.msg()};
        },
        options);
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    QCOMPARE(run.seen, QStringList{"Error in PDF creation.\n Error: File too large"});
    QFile file(ex.chosen);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), old);
    QCOMPARE(QDir(ex.dir.path()).entryList({"out.pdf*", ".out.pdf*"}, QDir::Files | QDir::Hidden),
             QStringList{"out.pdf"});
}

// A folder that cannot take a new file: the old PDF is not written over in place, which a write
// stopping part-way would leave cut short, and the failure is reported.
void TestExport::read_only_folder_keeps_the_old_file()
{
    // Run as root, the write happens as an ordinary user, for whom the folder's mode holds.
    QString parent = QDir::tempPath();
    if (::geteuid() == 0) {
        QString why;
        parent = folder_an_ordinary_user_enters(why);
        QVERIFY2(!parent.isEmpty(), qPrintable(why));
    }
    Export ex;
    ex.lookup(small_answer);
    QTemporaryDir top(QDir(parent).filePath("pdf-XXXXXX"));
    QVERIFY(top.isValid());
    QVERIFY(QDir(top.path()).mkdir("out"));
    ex.chosen = top.filePath("out/old.pdf");
    const QByteArray old(600, 'o');
    {
        QFile file(ex.chosen);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    const QFileDevice::Permissions writable = QFile::permissions(top.filePath("out"));
    QVERIFY(QFile::setPermissions(top.filePath("out"),
                                  writable & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser)));
    const auto restore = qScopeGuard([&] { QFile::setPermissions(top.filePath("out"), writable); });

    const ChildRun run = as_ordinary_user(top.path(), [&ex] {
        ex.press("btnPDF");
        return QStringList{ex.app.msg()};
    });
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    QCOMPARE(run.seen, QStringList{"Error in PDF creation.\n Error: Permission denied"});
    QFile file(ex.chosen);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), old);
    QCOMPARE(QDir(top.filePath("out")).entryList(QDir::Files | QDir::Hidden),
             QStringList{"old.pdf"});
}

void TestExport::long_names_are_replaced_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("replaced");
    QTest::addRow("248 bytes") << 248 << true;
    for (const int length : {249, 252, 255})
        QTest::addRow("%d bytes", length) << length << false;
}

// An existing PDF is replaced in one step up to a name of 248 bytes; a longer name, whose new
// file's name would be too long, is refused with a clear message and the old file stays.
void TestExport::long_names_are_replaced()
{
    QFETCH(int, length);
    QFETCH(bool, replaced);
    Export ex;
    ex.lookup(small_answer);
    ex.chosen = ex.path(QString(length - 4, QLatin1Char('n')) + ".pdf");
    write_file(ex.chosen, "old");
    const QStringList before = ex.files();

    ex.press("btnPDF");

    QCOMPARE(ex.app.msg(), replaced ? QString("PDF created.")
                                    : QString("Error in PDF creation.\n Error: the name is longer "
                                              "than 248 bytes, too long for the file to be "
                                              "replaced in one step"));
    QCOMPARE(read_all(ex.chosen).startsWith("%PDF-"), replaced);
    QCOMPARE(ex.files(), before);
}

void TestExport::pdf_mode_data()
{
    QTest::addColumn<int>("old"); // the old file's mode; -1: there is none
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("mode");
    QTest::addRow("new, umask 022") << -1 << 022 << 0644;
    QTest::addRow("new, umask 077") << -1 << 077 << 0600;
    QTest::addRow("replaced 0640, umask 077") << 0640 << 077 << 0640;
    QTest::addRow("replaced 0604, umask 022") << 0604 << 022 << 0604;
}

// A new PDF gets 0666 less the umask; a replaced one keeps its mode.
void TestExport::pdf_mode()
{
    QFETCH(int, old);
    QFETCH(int, mask);
    QFETCH(int, mode);
    Export ex;
    ex.lookup(small_answer);
    ex.chosen = ex.path("out.pdf");
    if (old >= 0) {
        write_file(ex.chosen, "old");
        QCOMPARE(::chmod(QFile::encodeName(ex.chosen).constData(), mode_t(old)), 0);
    }
    const mode_t previous = ::umask(mode_t(mask));
    ex.press("btnPDF");
    ::umask(previous);
    QCOMPARE(ex.app.msg(), "PDF created.");
    struct stat status = {};
    QCOMPARE(::stat(QFile::encodeName(ex.chosen).constData(), &status), 0);
    QCOMPARE(status.st_mode & 07777, mode_t(mode));
}

void TestExport::links_in_a_shared_folder_data()
{
    QTest::addColumn<uid_t>("owner"); // the link's
    QTest::addColumn<bool>("followed");
    QTest::addRow("the user's own link") << ordinary_uid << true;
    QTest::addRow("the folder owner's link") << uid_t(0) << true;
    QTest::addRow("another user's link") << uid_t(12345) << false;
}

// The chosen name is a symbolic link in a shared sticky folder (as /tmp is), leading into the
// user's own folder: it is followed as Linux follows one with fs.protected_symlinks set, so
// another user's link is refused and nothing is made where it leads.
void TestExport::links_in_a_shared_folder()
{
    QFETCH(uid_t, owner);
    QFETCH(bool, followed);
    if (::geteuid() != 0)
        QSKIP("needs root, to make a link owned by another user");
    QString why;
    const QString parent = folder_an_ordinary_user_enters(why);
    QVERIFY2(!parent.isEmpty(), qPrintable(why));
    Export ex;
    ex.lookup(small_answer);
    QTemporaryDir shared(QDir(parent).filePath("shared-XXXXXX"));
    QTemporaryDir home(QDir(parent).filePath("home-XXXXXX"));
    QVERIFY(shared.isValid() && home.isValid());
    QCOMPARE(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
    const QString target = home.filePath("report.pdf");
    ex.chosen = shared.filePath("report.pdf");
    const QByteArray link = QFile::encodeName(ex.chosen);
    QCOMPARE(::symlink(QFile::encodeName(target).constData(), link.constData()), 0);
    QCOMPARE(::lchown(link.constData(), owner, owner), 0);

    const ChildRun run = as_ordinary_user(home.path(), [&ex] {
        ex.press("btnPDF");
        return QStringList{ex.app.msg()};
    });
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    QCOMPARE(run.seen, QStringList{followed ? "PDF created."
                                            : "Error in PDF creation.\n Error: the name is a "
                                              "symbolic link that another user made in a shared "
                                              "folder, so it is not followed"});
    QCOMPARE(QFileInfo(target).exists(), followed);
    QCOMPARE(QFileInfo(ex.chosen).symLinkTarget(), target);
    QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             followed ? QStringList{"report.pdf"} : QStringList());
}

void TestExport::through_the_dialog_data()
{
    QTest::addColumn<QString>("typed"); // null: the dialog is cancelled
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("written"); // the file made; empty when none may be

    QTest::addRow("name without extension") << "report"
                                            << "PDF created."
                                            << "report.pdf";
    QTest::addRow("capitals kept as typed") << "report.PDF" << refused << "";
    QTest::addRow("cancelled") << QString() << "Error in PDF creation.\n Error: no file was chosen."
                               << "";
}

void TestExport::through_the_dialog()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(QString, written);
    Export ex(free_conf, true);
    ex.lookup(small_answer);
    const QStringList before = ex.files();

    // Typed with its folder: the dialog may open on the folder of an earlier test.
    SaveDialogDriver driver(typed.isNull() ? typed : ex.path(typed));
    ex.press("btnPDF");

    QVERIFY(driver.seen);
    QCOMPARE(driver.filters, QStringList({"All Files (*.*)", "PDF Files (*.pdf)"}));
    QCOMPARE(driver.suffix, "pdf");
    QCOMPARE(driver.mode, QFileDialog::AcceptSave);
    QCOMPARE(driver.proposed, "8.8.8.8.pdf");
    QCOMPARE(ex.app.msg(), message);
    QCOMPARE(ex.app.msg_colour(), QColor(written.isEmpty() ? "red" : "green"));
    QStringList after = before;
    if (!written.isEmpty()) {
        after << written;
        after.sort();
        QCOMPARE(texts(read_pdf(ex.path(written))), small_lines);
    }
    QCOMPARE(ex.files(), after);
}

void TestExport::existing_file_replaced_only_on_yes_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addRow("yes") << true;
    QTest::addRow("no, then cancelled") << false;
}

// The save dialog asks before it replaces a file; "No" keeps the file's bytes.
void TestExport::existing_file_replaced_only_on_yes()
{
    QFETCH(bool, replace);
    Export ex(free_conf, true);
    ex.lookup(small_answer);
    const QString path = ex.path("old.pdf");
    const QByteArray old_bytes = "not replaced";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old_bytes) == old_bytes.size());
    }

    // The question comes from within the save dialog's accept(): answered, and on "No" the
    // dialog, still open, cancelled.
    QString question;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            question = box->text();
            box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
        } else if (auto *dialog = qobject_cast<QFileDialog *>(modal);
                   dialog && !question.isEmpty()) {
            dialog->reject();
        }
    });
    answer.start(20);
    SaveDialogDriver driver(path);
    ex.press("btnPDF");
    answer.stop();

    QVERIFY2(question.contains("already exists"), qPrintable(question));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    if (replace) {
        QCOMPARE(ex.app.msg(), "PDF created.");
        QCOMPARE(texts(read_pdf(path)), small_lines);
    } else {
        QCOMPARE(ex.app.msg(), "Error in PDF creation.\n Error: no file was chosen.");
        QCOMPARE(file.readAll(), old_bytes);
    }
}

void TestExport::dialog_opens_in_documents_data()
{
    QTest::addColumn<bool>("has_documents");
    QTest::addRow("documents folder") << true;
    QTest::addRow("no documents folder: home") << false;
}

// Not in the working folder, which for the installed program is a hidden one.
void TestExport::dialog_opens_in_documents()
{
    QFETCH(bool, has_documents);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QByteArray old_home = qgetenv("HOME");
    const QByteArray old_config = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", old_home);
        if (old_config.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", old_config);
    });
    if (has_documents)
        QVERIFY(QDir(home.path()).mkdir("Documents"));

    Export ex(free_conf, true);
    ex.lookup(small_answer);
    SaveDialogDriver driver{QString()};
    ex.press("btnPDF");
    QVERIFY(driver.seen);
    QCOMPARE(driver.folder, has_documents ? home.filePath("Documents") : home.path());
}

void TestExport::token_stays_out_and_clear_keeps_the_result()
{
    Export ex(secret_conf);
    ex.lookup(small_answer);
    QCOMPARE(ex.server.requests().at(0).query, "token=" + token);

    ex.press("btnCopy");
    QCOMPARE(QGuiApplication::clipboard()->text(), small_table);
    ex.press("btnClear");
    // An earlier file of that name is replaced.
    ex.chosen = ex.path("after clear.pdf");
    write_file(ex.chosen, "old contents");
    ex.press("btnPDF");

    QCOMPARE(ex.app.msg(), "PDF created.");
    const QStringList rows = texts(read_pdf(ex.chosen));
    QCOMPARE(rows, small_lines);
    QVERIFY(!rows.join('\n').contains(QString::fromStdString(token)));
    QVERIFY(!read_all(ex.chosen).contains(token.c_str()));
}

// Writing a PDF holds the window as a lookup does: a click given meanwhile, even one the window
// system delivers after the file is written, never acts.
void TestExport::input_given_while_writing_is_dropped()
{
    Export ex;
    ex.lookup(small_answer);
    QWindow *window = ex.app.window()->windowHandle();
    auto *clear = ex.app.find<QPushButton>("btnClear");
    const QPointF at = clear->mapTo(ex.app.window(), QRectF(clear->rect()).center());
    const auto now = [] {
        using namespace std::chrono;
        return qint64(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    };
    const auto mouse = [&](QEvent::Type type, Qt::MouseButtons buttons, qint64 given) {
        auto *event = new QMouseEvent(type, at, window->mapToGlobal(at), Qt::LeftButton, buttons,
                                      Qt::NoModifier);
        event->setTimestamp(quint64(given));
        QCoreApplication::postEvent(window, event);
    };
    // The window system's clock: this pointer move is read at once.
    mouse(QEvent::MouseMove, Qt::NoButton, now());
    QTest::qWait(20);

    ex.chosen = ex.path("out.pdf");
    qint64 given = 0;
    std::optional<Qt::CursorShape> cursor_at_start;
    // Runs while the PDF is written, the first time the window handles its events.
    QTimer::singleShot(0, ex.app.window(), [&] {
        given = now();
        cursor_at_start = shown_cursor();
    });
    cursor_when_placed.reset();
    ex.press("btnPDF");
    QCOMPARE(ex.app.msg(), "PDF created.");
    QVERIFY(given != 0);
    // The wait cursor from the start of the write to its last step, the file put in place.
    QVERIFY(cursor_at_start && cursor_when_placed);
    QCOMPARE(*cursor_at_start, Qt::WaitCursor);
    QCOMPARE(*cursor_when_placed, Qt::WaitCursor);
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, given);
    mouse(QEvent::MouseButtonRelease, Qt::NoButton, given);
    QTest::qWait(100);

    QCOMPARE(ex.app.msg(), "PDF created.");
    QCOMPARE(ex.app.pane(), small_table);
    QVERIFY(!clear->isDown());
}

QTEST_MAIN(TestExport)
#include "tst_export.moc"
