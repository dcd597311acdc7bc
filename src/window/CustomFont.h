// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

// The font record of the link labels, the same for both faces: each face shows it with its own
// fonts (Qt's, the system's logical fonts).
enum class TFontPitch { fpDefault, fpVariable, fpFixed };

// A set of fsBold, fsItalic, fsUnderline and fsStrikeOut.
using TFontStyles = std::uint8_t;
inline constexpr TFontStyles fsBold = 0x1;
inline constexpr TFontStyles fsItalic = 0x2;
inline constexpr TFontStyles fsUnderline = 0x4;
inline constexpr TFontStyles fsStrikeOut = 0x8;

// A plain record of seven font attributes. Colours are 0x00BBGGRR (a COLORREF); a negative
// height is the character height in pixels; size is in points (96 pixels per inch).
class TCustomFont final
{
public:
    TCustomFont() = default;
    TCustomFont(const TCustomFont&) = delete;
    TCustomFont& operator=(const TCustomFont&) = delete;

    std::uint8_t CharSet() const { return FCharSet; }
    void SetCharSet(std::uint8_t value) { FCharSet = value; }
    std::uint32_t Color() const { return FColor; }
    void SetColor(std::uint32_t value) { FColor = value; }
    std::int32_t Height() const { return FHeight; }
    void SetHeight(std::int32_t value) { FHeight = value; }
    std::string Name() const { return FName; }
    void SetName(const std::string& value) { FName = value; }
    TFontPitch Pitch() const { return FPitch; }
    void SetPitch(TFontPitch value) { FPitch = value; }
    std::int32_t Size() const { return FSize; }
    void SetSize(std::int32_t value) { FSize = value; }
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles value) { FStyle = value; }

private:
    std::uint8_t FCharSet = 0;
    std::uint32_t FColor = 0;
    std::int32_t FHeight = 0;
    std::string FName;
    TFontPitch FPitch = TFontPitch::fpDefault;
    std::int32_t FSize = 0;
    TFontStyles FStyle = 0;
};

// Copies the seven attributes one by one, so that a label's own font (which applies each
// attribute as it is set) ends up showing the source's.
template <class TSource, class TTarget> void CopyForDisplay(const TSource& from, TTarget& to)
{
    to.SetCharSet(from.CharSet());
    to.SetColor(from.Color());
    to.SetHeight(from.Height());
    to.SetName(from.Name());
    to.SetPitch(from.Pitch());
    to.SetSize(from.Size());
    to.SetStyle(from.Style());
}
