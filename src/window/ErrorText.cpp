// SPDX-License-Identifier: MIT
#include "window/ErrorText.h"

#include <exception>

// Finishes an error message's punctuation, and gets the message from the exception being handled.
std::string ErrorBoxText(std::string_view message)
{
    std::string text(message);
    // Unsigned, as a signed char above 0x7F would compare as negative. "Why?" becomes "Why?.",
    // while "Done!" stays.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}

std::string CurrentErrorMessage() noexcept
{
    try {
        try {
            // Rethrown to be sorted by type; with no exception active this ends the program.
            throw;
        } catch (const std::exception& error) {
            return error.what();
        } catch (...) {
            return "Unknown error";
        }
    } catch (...) {
        // No memory for the text either.
        return {};
    }
}
