// SPDX-License-Identifier: MIT
#pragma once

#include "win32/WindowBase.h"
#include "window/CustomFont.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <windows.h>

class TURLLabel;

// A label's own font: the system's logical font and a text colour, through the same seven
// attributes. Each change reaches the label, which sizes itself to its text again.
class TLabelFont final
{
public:
    explicit TLabelFont(TURLLabel* label);
    ~TLabelFont();
    TLabelFont(const TLabelFont&) = delete;
    TLabelFont& operator=(const TLabelFont&) = delete;

    uint8_t CharSet() const { return FLog.lfCharSet; }
    void SetCharSet(uint8_t value);
    uint32_t Color() const { return FColor; }
    void SetColor(uint32_t value);
    int32_t Height() const { return FLog.lfHeight; }
    void SetHeight(int32_t value);
    std::string Name() const;
    void SetName(const std::string& value);
    TFontPitch Pitch() const;
    void SetPitch(TFontPitch value);
    int32_t Size() const;
    // Sets the height that Size gives; a size the font already has leaves its height alone.
    void SetSize(int32_t value);
    TFontStyles Style() const;
    void SetStyle(TFontStyles value);

    // The font as the system draws it, made on first use after a change; owned here.
    HFONT Handle() const;

private:
    void Changed();

    TURLLabel* FLabel;
    LOGFONTW FLog {};
    uint32_t FColor = 0;
    mutable HFONT FHandle = nullptr;
};

// A label that acts as a link: under the mouse pointer it shows its text in MouseOverFont,
// and any mouse button pressed on it hands URL to the shell ("open"), so a web address opens
// in the browser and a mailto: address in the mail program. It takes no keyboard focus and
// keeps the arrow pointer. Sized to its text in the font it shows; a right-justified label
// keeps its right edge. WM_GETFONT answers the font it shows.
class TURLLabel final : public TWindowBase<TURLLabel>
{
public:
    static constexpr wchar_t ClassName[] = L"KivoURLLabel";

    // Hands url to whatever opens it, with the label's top-level window as owner; must not
    // wait.
    using TUrlOpener = std::function<void(HWND owner, const std::string& url)>;

    TURLLabel();
    ~TURLLabel();

    // Makes the label's window, a child of parent with its left and top edge at left, top
    // (its right edge at left when right-justified). name appears in error texts.
    void Create(HWND parent, const std::string& name, int left, int top, bool rightJustified);
    const std::string& Name() const { return FName; }

    std::string URL() const { return FURL; }
    void SetURL(const std::string& value) { FURL = value; }
    TCustomFont& MouseOverFont() { return *FMouseOverFont; }
    TLabelFont& LabelFont() { return *FLabelFont; }
    std::string Caption() const { return FCaption; }
    // Sets the text and sizes the label to it.
    void SetCaption(const std::string& value);
    bool Hovered() const { return FHovered; }

    // The label's size in the font it shows, and while the pointer is over it.
    SIZE TextSize() const;
    SIZE HoverSize() const;
    // Moves the label's left edge (right edge when right-justified) and top edge.
    void MoveTo(int x, int top);

    // What a press does: hands URL to the opener. Throws EKivoError when the label sits on no
    // window.
    void OpenURL();

    // Replaces the opener of every label (tests watch the addresses); an empty one restores
    // the shell's. Returns the opener in place before.
    static TUrlOpener SetUrlOpener(TUrlOpener opener);

private:
    friend class TLabelFont;
    friend class TWindowBase<TURLLabel>;
    static void DescribeClass(WNDCLASSEXW& windowClass);
    LRESULT WindowMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void MouseEnter();
    void MouseLeave();
    void Paint();
    // Sizes the label to its text in the font it shows, keeping the edge it is justified to.
    void AdjustBounds();
    SIZE Measure(HFONT font) const;

    std::string FName;
    bool FRightJustified = false;
    bool FHovered = false;
    std::string FCaption;
    std::string FURL;
    std::unique_ptr<TCustomFont> FMouseOverFont;
    std::unique_ptr<TCustomFont> FSavedFont;
    std::unique_ptr<TLabelFont> FLabelFont;
};
