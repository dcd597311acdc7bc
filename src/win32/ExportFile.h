// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>

// Writes History's export to file, whole or not at all, as the Qt face's QSaveFile does it: a
// file beside the chosen one takes the bytes and reaches the disk, and only then takes the
// chosen name; a failure leaves whatever was there as it was and throws the error box's text.
void WriteExportFile(const std::filesystem::path& file, const std::string& bytes);
