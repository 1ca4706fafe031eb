// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "fixed_font.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

QFont fixed_pitch_font(const QFont &font)
{
    if (QFontInfo(font).fixedPitch())
        return font;
    // The system's monospace alias first, then the families the package depends on; only where
    // none of them is fixed-pitch are all families asked, which loads every font.
    QFont candidate = font;
    candidate.setStyleHint(QFont::TypeWriter);
    candidate.setFixedPitch(true);
    const QStringList known{QStringLiteral("monospace"), QStringLiteral("DejaVu Sans Mono"),
                            QStringLiteral("Liberation Mono")};
    for (const QString &family : known) {
        candidate.setFamily(family);
        if (QFontInfo(candidate).fixedPitch())
            return candidate;
    }
    for (const QString &family : QFontDatabase::families()) {
        if (QFontDatabase::isFixedPitch(family)) {
            candidate.setFamily(family);
            return candidate;
        }
    }
    return font;
}
