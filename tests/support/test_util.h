// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <QtTest>

#include <stdexcept>
#include <string>

// The bytes of a table column (QByteArray keeps a NUL inside) as a std::string.
inline std::string to_std(const QByteArray &bytes)
{
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The message of the std::runtime_error that the call throws, or "" when it throws none.
template <typename Call> std::string error_of(Call call)
{
    try {
        call();
    } catch (const std::runtime_error &error) {
        return error.what();
    }
    return {};
}

// Lets QCOMPARE print std::string values when they differ.
namespace QTest {
template <> inline char *toString(const std::string &text)
{
    return QTest::toString(QString::fromStdString(text));
}
} // namespace QTest
