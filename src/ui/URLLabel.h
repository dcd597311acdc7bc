// SPDX-License-Identifier: MIT
#pragma once

#include "window/FormAboutDesign.h"

#include <QFlags>
#include <QLabel>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

enum class TFontPitch { fpDefault, fpVariable, fpFixed };

enum class TFontStyle { fsBold = 0x1, fsItalic = 0x2, fsUnderline = 0x4, fsStrikeOut = 0x8 };
Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFontStyles)

// A plain record of seven font attributes. Colours are stored as 0x00BBGGRR; a negative
// height is the character height in pixels; size is in points (96 pixels per inch).
class TCustomFont final
{
public:
    TCustomFont() = default;
    TCustomFont(const TCustomFont&) = delete;
    TCustomFont& operator=(const TCustomFont&) = delete;

    uint8_t CharSet() const { return FCharSet; }
    void SetCharSet(uint8_t value) { FCharSet = value; }
    uint32_t Color() const { return FColor; }
    void SetColor(uint32_t value) { FColor = value; }
    int32_t Height() const { return FHeight; }
    void SetHeight(int32_t value) { FHeight = value; }
    QString Name() const { return FName; }
    void SetName(const QString& value) { FName = value; }
    TFontPitch Pitch() const { return FPitch; }
    void SetPitch(TFontPitch value) { FPitch = value; }
    int32_t Size() const { return FSize; }
    void SetSize(int32_t value) { FSize = value; }
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles value) { FStyle = value; }

private:
    uint8_t FCharSet = 0;
    uint32_t FColor = 0;
    int32_t FHeight = 0;
    QString FName;
    TFontPitch FPitch = TFontPitch::fpDefault;
    int32_t FSize = 0;
    TFontStyles FStyle;
};

// A label's own font seen through the same seven attributes. Qt's font and the label's text
// colour carry five of them; character set and pitch, which Qt has no place for, are kept here.
// Sizes are pixels at 96 per inch, so the layout does not scale with the screen.
class TLabelFont final
{
public:
    explicit TLabelFont(QLabel& label)
        : FLabel(label)
    { }
    TLabelFont(const TLabelFont&) = delete;
    TLabelFont& operator=(const TLabelFont&) = delete;

    uint8_t CharSet() const { return FCharSet; }
    void SetCharSet(uint8_t value) { FCharSet = value; }
    uint32_t Color() const;
    void SetColor(uint32_t value);
    int32_t Height() const;
    void SetHeight(int32_t value);
    QString Name() const;
    void SetName(const QString& value);
    TFontPitch Pitch() const { return FPitch; }
    void SetPitch(TFontPitch value);
    int32_t Size() const;
    // Sets the height that Size gives; a size the font already has leaves its height alone.
    void SetSize(int32_t value);
    TFontStyles Style() const;
    void SetStyle(TFontStyles value);

private:
    QLabel& FLabel;
    uint8_t FCharSet = 1; // the default character set
    TFontPitch FPitch = TFontPitch::fpDefault;
};

// A label that acts as a link: under the mouse pointer it shows its text in MouseOverFont,
// and any mouse button pressed on it hands URL to the desktop's handler for that address.
class TURLLabel final : public QLabel
{
    Q_OBJECT

public:
    // Hands url to whatever opens it, with the label's window as owner; must not wait.
    using TUrlOpener = std::function<void(QWidget* owner, const QString& url)>;

    explicit TURLLabel(QWidget* parent = nullptr);
    ~TURLLabel() override;

    QString URL() const { return FURL; }
    void SetURL(const QString& value) { FURL = value; }
    TCustomFont& MouseOverFont() { return *FMouseOverFont; }
    TLabelFont& LabelFont() { return FLabelFont; }
    QString Caption() const { return text(); }
    // Sets the text and sizes the label to it.
    void SetCaption(const QString& value);

    // The size the label takes while the pointer is over it, measured without hovering.
    QSize HoverSizeHint() const;

    // What a press does after the label's own handling: hands URL to the opener. Throws
    // EKivoError when the label sits on no window.
    void OpenURL();

    // Replaces the opener of every label (tests watch the addresses); an empty one restores
    // the desktop's handler. Returns the opener in place before.
    static TUrlOpener SetUrlOpener(TUrlOpener opener);

    static constexpr const char* DefaultURL = FormAboutDesign::DefaultURL;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Sizes the label to its text in the font it shows; a right-aligned label keeps its
    // right edge.
    void AdjustBounds();

    QString FURL;
    std::unique_ptr<TCustomFont> FMouseOverFont;
    std::unique_ptr<TCustomFont> FSavedFont;
    TLabelFont FLabelFont;
};
