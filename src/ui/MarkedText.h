// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <string>
#include <string_view>

// Bytes from outside as the window shows them: text in the locale's encoding with every
// control character replaced by its mark (core/ControlMarks.h), so that no stream name can
// break a line of the log, reorder a cell or hide in it.
QString MarkedText(std::string_view bytes);

// The filters' rule (TFoldName): text as shown, case-folded, in UTF-8; and a name's bytes so.
std::string FoldedText(const QString& shown);
std::string FoldedName(std::string_view bytes);
