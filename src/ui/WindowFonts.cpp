// SPDX-License-Identifier: MIT
#include "ui/WindowFonts.h"

#include <QFont>
#include <QStringList>

// Gives Qt an ordered list of families to try for each design face that is missing: narrow ones
// for Tahoma, Arial-like ones for MS Sans Serif.
void RegisterFontSubstitutes()
{
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
        { QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans Narrow"),
            QStringLiteral("Nimbus Sans Narrow") });
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
        { QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
            QStringLiteral("Nimbus Sans") });
}
