// SPDX-License-Identifier: MIT
#include "ui/MarkedText.h"

#include "core/ControlMarks.h"

QString MarkedText(std::string_view bytes)
{
    QString text = QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // Every control character and every mark lies in the BMP, so UTF-16 units will do: half
    // of a surrogate pair is never a control character.
    for (QChar& c : text)
        c = QChar(static_cast<char16_t>(ControlMark(c.unicode())));
    return text;
}

std::string FoldedText(const QString& shown)
{
    return shown.toCaseFolded().toUtf8().toStdString();
}

std::string FoldedName(std::string_view bytes)
{
    return FoldedText(MarkedText(bytes));
}
