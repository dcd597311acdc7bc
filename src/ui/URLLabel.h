// SPDX-License-Identifier: MIT
#pragma once

#include "window/CustomFont.h"
#include "window/FormAboutDesign.h"

#include <QLabel>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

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
    std::string Name() const;
    void SetName(const std::string& value);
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
