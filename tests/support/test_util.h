// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <QtTest>

#include <string>

// Lets QCOMPARE print std::string values when they differ.
namespace QTest {
template <> inline char *toString(const std::string &text)
{
    return QTest::toString(QString::fromStdString(text));
}
} // namespace QTest
