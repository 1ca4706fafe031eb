// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "core/settings_file.h"
#include "support/settings_text.h"
#include "support/test_util.h"
#include "support/work_dir.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QtTest>

#include <cerrno>
#include <filesystem>
#include <string>

namespace {

// Set while a test makes every fsync fail, as a disk that loses the write does.
bool fsync_fails = false;

// Bytes this process has read so far, by any means (rchar in /proc/self/io).
qint64 bytes_read()
{
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

} // namespace

extern "C" int fsync(int fd)
{
    if (fsync_fails) {
        errno = EIO;
        return -1;
    }
    static const auto next = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    return next(fd);
}

class TestSettingsFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void load_reads_at_most_a_mebibyte_data();
    void load_reads_at_most_a_mebibyte();
    void failed_flush_leaves_the_file_as_it_was();
};

void TestSettingsFile::load_reads_at_most_a_mebibyte_data()
{
    QTest::addColumn<QByteArray>(
        "content"); // the file's bytes; null: a link to a file that never ends
    QTest::addColumn<QString>("error");
    const auto padded = [](qsizetype size) {
        QByteArray bytes = token_conf + "# ";
        bytes += QByteArray(size - bytes.size() - 1, 'x') + "\n";
        return bytes;
    };
    const QString too_large = "the file is larger than 1 MiB";
    QTest::addRow("exactly 1 MiB") << padded(1 << 20) << QString();
    QTest::addRow("1 MiB and a byte") << padded((1 << 20) + 1) << too_large;
    QTest::addRow("3 MiB") << padded(3 << 20) << too_large;
    // Reports size 0 and reads on for far more than any settings file holds.
    QTest::addRow("reports size 0 and never ends") << QByteArray() << too_large;
}

// A file is read whole up to 1 MiB and refused past it, and no more than a few bytes past 1 MiB
// are read of it whatever it holds.
void TestSettingsFile::load_reads_at_most_a_mebibyte()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    WorkDir dir(content.isNull() ? token_conf : content);
    if (content.isNull()) {
        QVERIFY(QFile::remove(dir.conf_path()));
        std::filesystem::create_symlink("/proc/self/pagemap", dir.conf_path().toStdString());
    }
    core::SettingsFile file;
    // What reading /proc/self/io costs itself: the count below holds one such read.
    const qint64 first = bytes_read();
    const qint64 counting = bytes_read() - first;
    const qint64 before = bytes_read();
    QCOMPARE(QString::fromStdString(error_of([&] { file.load(); })), error);
    const qint64 read = bytes_read() - before;
    QVERIFY2(before >= 0, "/proc/self/io cannot be read, so the bytes read cannot be counted");
    // A few bytes more where the count has grown by a digit meanwhile.
    QVERIFY2(read - counting <= qint64(core::SettingsFile::max_size) + 8 + 4,
             qPrintable(QString("%1 bytes read, %2 of them counting").arg(read).arg(counting)));
    if (error.isEmpty())
        QCOMPARE(file.method(), core::Method::Token);
}

// A write the disk does not confirm is no write: the old file keeps every byte and no new file is
// left beside it.
void TestSettingsFile::failed_flush_leaves_the_file_as_it_was()
{
    WorkDir dir(token_conf);
    core::SettingsFile file;
    file.load();
    fsync_fails = true;
    const QString error =
        QString::fromStdString(error_of([&] { file.save({.token = {}, .use = "False"}); }));
    fsync_fails = false;
    QCOMPARE(error, "the new settings could not be written, so the file is left as it is: "
                    "Input/output error");
    QCOMPARE(dir.conf(), token_conf);
    QCOMPARE(QDir(dir.path() + "/files").entryList(QDir::Files | QDir::Hidden),
             QStringList({"conf.ini", "nuevo-logo-3.png"}));
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settings_file.moc"
