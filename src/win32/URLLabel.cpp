// SPDX-License-Identifier: MIT
#include "win32/URLLabel.h"

#include "core/KivoError.h"
#include "win32/FormParts.h"
#include "win32/WideText.h"
#include "window/ErrorText.h"
#include "window/FormAboutDesign.h"
#include "window/FormMainDesign.h"

#include <shellapi.h>
#include <utility>

namespace {

// As the system measures points on this screen.
int PixelsPerInch()
{
    static const int dpi = ScreenDpi();
    return dpi;
}

// One opener for the whole process; while it is empty, OpenURL goes through the shell.
TURLLabel::TUrlOpener& Opener()
{
    static TURLLabel::TUrlOpener instance;
    return instance;
}

void OpenWithShell(HWND owner, const std::string& url)
{
    ::ShellExecuteW(owner, L"open", WideFromAnsi(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

RECT BoundsInParent(HWND window)
{
    // Mapped as two points, so both corners go from screen to the parent's client coordinates,
    // which SetWindowPos expects for a child.
    RECT bounds;
    ::GetWindowRect(window, &bounds);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(window), reinterpret_cast<POINT*>(&bounds), 2);
    return bounds;
}

} // namespace

// label may be null: such a font only holds values and makes handles, with no window to resize.
TLabelFont::TLabelFont(TURLLabel* label)
    : FLabel(label)
{
    FLog.lfCharSet = DEFAULT_CHARSET;
    FLog.lfWeight = FW_NORMAL;
    FLog.lfQuality = DEFAULT_QUALITY;
    FLog.lfPitchAndFamily = DEFAULT_PITCH;
    // Negative asks for the character height; a positive value would mean the cell height, with
    // the internal leading.
    FLog.lfHeight = -FormAboutDesign::FontPixels;
    lstrcpynW(FLog.lfFaceName, WideFromAnsi(FormAboutDesign::FontName).c_str(), LF_FACESIZE);
}

TLabelFont::~TLabelFont()
{
    if (FHandle)
        ::DeleteObject(FHandle);
}

void TLabelFont::SetCharSet(uint8_t value)
{
    FLog.lfCharSet = value;
    Changed();
}

// The colour is no part of the LOGFONT, but it goes through Changed too, because that is what gets
// the label repainted.
void TLabelFont::SetColor(uint32_t value)
{
    FColor = value;
    Changed();
}

void TLabelFont::SetHeight(int32_t value)
{
    FLog.lfHeight = value;
    Changed();
}

std::string TLabelFont::Name() const
{
    return AnsiFromWide(FLog.lfFaceName);
}

void TLabelFont::SetName(const std::string& value)
{
    lstrcpynW(FLog.lfFaceName, WideFromAnsi(value).c_str(), LF_FACESIZE);
    Changed();
}

TFontPitch TLabelFont::Pitch() const
{
    // The low two bits hold the pitch and the higher ones the family, which SetPitch leaves as it
    // is.
    switch (FLog.lfPitchAndFamily & 0x3) {
    case FIXED_PITCH:
        return TFontPitch::fpFixed;
    case VARIABLE_PITCH:
        return TFontPitch::fpVariable;
    default:
        return TFontPitch::fpDefault;
    }
}

void TLabelFont::SetPitch(TFontPitch value)
{
    const BYTE pitch = value == TFontPitch::fpFixed ? FIXED_PITCH
        : value == TFontPitch::fpVariable           ? VARIABLE_PITCH
                                                    : DEFAULT_PITCH;
    FLog.lfPitchAndFamily = static_cast<BYTE>((FLog.lfPitchAndFamily & ~0x3) | pitch);
    Changed();
}

// Points from pixels, rounded: at 96 dpi a height of -11 is 8.25, so size 8, and SetSize(8) from
// another size gives -11 again. A positive cell height comes out as a negative size.
int32_t TLabelFont::Size() const
{
    return -::MulDiv(Height(), 72, PixelsPerInch());
}

void TLabelFont::SetSize(int32_t value)
{
    // An equal size must not touch the height, since rounding could shift it: at 120 dpi a height
    // of -14 reads as size 8, but 8 points convert to -13.
    if (value != Size())
        SetHeight(-::MulDiv(value, PixelsPerInch(), 72));
}

TFontStyles TLabelFont::Style() const
{
    TFontStyles style = 0;
    if (FLog.lfWeight >= FW_BOLD)
        style |= fsBold;
    if (FLog.lfItalic)
        style |= fsItalic;
    if (FLog.lfUnderline)
        style |= fsUnderline;
    if (FLog.lfStrikeOut)
        style |= fsStrikeOut;
    return style;
}

// Replaces the whole style: a flag left out is switched off, and a weight other than normal or
// bold is lost.
void TLabelFont::SetStyle(TFontStyles value)
{
    FLog.lfWeight = (value & fsBold) ? FW_BOLD : FW_NORMAL;
    FLog.lfItalic = (value & fsItalic) != 0;
    FLog.lfUnderline = (value & fsUnderline) != 0;
    FLog.lfStrikeOut = (value & fsStrikeOut) != 0;
    Changed();
}

// Made on first use and kept until the next change. The font owns the handle, so callers must
// neither delete it nor hold it across a setter.
HFONT TLabelFont::Handle() const
{
    if (!FHandle)
        FHandle = ::CreateFontIndirectW(&FLog);
    return FHandle;
}

// The old handle has to be dropped before AdjustBounds, which measures through Handle() and so
// makes the font anew from the changed values.
void TLabelFont::Changed()
{
    if (FHandle) {
        ::DeleteObject(FHandle);
        FHandle = nullptr;
    }
    if (FLabel)
        FLabel->AdjustBounds();
}

TURLLabel::TURLLabel()
{
    FSavedFont = std::make_unique<TCustomFont>();
    FMouseOverFont = std::make_unique<TCustomFont>();
    // The setters below reach AdjustBounds through this pointer; it returns at once while the
    // label has no window.
    FLabelFont = std::make_unique<TLabelFont>(this);
    FURL = FormAboutDesign::DefaultURL;
    FLabelFont->SetColor(0x000000);
    FLabelFont->SetStyle(0);
    FMouseOverFont->SetColor(0xFF0000); // pure blue in 0x00BBGGRR
    FMouseOverFont->SetStyle(fsUnderline);
    // The remaining attributes are taken from the label's font, so hovering is set up to differ in
    // colour and underline only.
    FMouseOverFont->SetName(FLabelFont->Name());
    FMouseOverFont->SetCharSet(FLabelFont->CharSet());
    FMouseOverFont->SetPitch(FLabelFont->Pitch());
    FMouseOverFont->SetHeight(FLabelFont->Height());
    FMouseOverFont->SetSize(FLabelFont->Size());
    SetCaption(FURL);
}

TURLLabel::~TURLLabel() = default;

void TURLLabel::DescribeClass(WNDCLASSEXW& windowClass)
{
    // No CS_DBLCLKS: the second press of a double click is a press like the first.
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.hbrBackground = nullptr; // painted whole in WM_PAINT
}

// With rightJustified, left is the x of the right edge. The window starts with no size, and MoveTo
// then sizes it to the text and puts it on the proper side of left.
void TURLLabel::Create(HWND parent, const std::string& name, int left, int top, bool rightJustified)
{
    FName = name;
    FRightJustified = rightJustified;
    CreateHandle("The link label '" + name + "'", 0, WideFromAnsi(FCaption), WS_CHILD | WS_VISIBLE,
        left, top, 0, 0, parent);
    MoveTo(left, top);
}

// Before Create this only stores the text, which Create then gives to the window.
void TURLLabel::SetCaption(const std::string& value)
{
    FCaption = value;
    if (Handle())
        ::SetWindowTextW(Handle(), WideFromAnsi(value).c_str());
    AdjustBounds();
}

// Returns the previous opener so that the caller can put it back; an empty one brings the shell
// back.
TURLLabel::TUrlOpener TURLLabel::SetUrlOpener(TUrlOpener opener)
{
    return std::exchange(::Opener(), std::move(opener));
}

// DT_CALCRECT measures without drawing, and DT_NOPREFIX counts an ampersand in a URL as a
// character instead of an access key mark, as Paint does. The old font is selected back so that
// the measured one can be deleted later.
SIZE TURLLabel::Measure(HFONT font) const
{
    HDC dc = ::GetDC(Handle());
    const HGDIOBJ old = ::SelectObject(dc, font);
    RECT text {};
    const std::wstring caption = WideFromAnsi(FCaption);
    ::DrawTextW(dc, caption.c_str(), -1, &text, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    ::SelectObject(dc, old);
    ::ReleaseDC(Handle(), dc);
    return { text.right - text.left, text.bottom - text.top };
}

SIZE TURLLabel::TextSize() const
{
    return Measure(FLabelFont->Handle());
}

SIZE TURLLabel::HoverSize() const
{
    // A twin of the font shown now, changed as entering changes it; the label's own font and
    // the one it saved on entering stay as they are.
    TLabelFont twin(nullptr);
    CopyForDisplay(*FLabelFont, twin);
    CopyForDisplay(*FMouseOverFont, twin);
    return Measure(twin.Handle());
}

// x is the edge that stays put: right-justified at 300 with a text 120 wide, the window starts at
// 180.
void TURLLabel::MoveTo(int x, int top)
{
    if (!Handle())
        return;
    const SIZE size = TextSize();
    const int left = FRightJustified ? x - size.cx : x;
    ::SetWindowPos(Handle(), nullptr, left, top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Refits the window to its text around the fixed edge: a right-justified label from 180 to 300
// whose text grows to 130 wide then starts at 170. It is invalidated even at the same size, as a
// new colour or caption may need painting.
void TURLLabel::AdjustBounds()
{
    if (!Handle())
        return;
    const RECT bounds = BoundsInParent(Handle());
    MoveTo(FRightJustified ? bounds.right : bounds.left, bounds.top);
    ::InvalidateRect(Handle(), nullptr, TRUE);
}

void TURLLabel::OpenURL()
{
    const HWND parent = Handle() ? ::GetParent(Handle()) : nullptr;
    if (!parent)
        throw EKivoError("Control '" + FName + "' has no parent window");
    // The top-level window, not the direct parent, owns whatever the opener shows.
    const HWND owner = ::GetAncestor(Handle(), GA_ROOT);
    if (Opener())
        Opener()(owner, FURL);
    else
        OpenWithShell(owner, FURL);
}

// Must run once per entry, which FHovered ensures: a second run would save the hover look as the
// normal one, and MouseLeave could not restore the label.
void TURLLabel::MouseEnter()
{
    FHovered = true;
    // Saved in the order character set, height, name, colour, pitch, size, style.
    FSavedFont->SetCharSet(FLabelFont->CharSet());
    FSavedFont->SetHeight(FLabelFont->Height());
    FSavedFont->SetName(FLabelFont->Name());
    FSavedFont->SetColor(FLabelFont->Color());
    FSavedFont->SetPitch(FLabelFont->Pitch());
    FSavedFont->SetSize(FLabelFont->Size());
    FSavedFont->SetStyle(FLabelFont->Style());
    CopyForDisplay(*FMouseOverFont, *FLabelFont);
    ::UpdateWindow(Handle());
}

void TURLLabel::MouseLeave()
{
    FHovered = false;
    CopyForDisplay(*FSavedFont, *FLabelFont);
    ::UpdateWindow(Handle());
}

void TURLLabel::Paint()
{
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(Handle(), &paint);
    RECT client;
    ::GetClientRect(Handle(), &client);
    ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
    // The label's own font holds the hover look while the mouse is over it, so painting needs no
    // case for hovering.
    const HGDIOBJ old = ::SelectObject(dc, FLabelFont->Handle());
    ::SetTextColor(dc, FLabelFont->Color());
    ::SetBkMode(dc, TRANSPARENT);
    ::DrawTextW(dc, WideFromAnsi(FCaption).c_str(), -1, &client,
        DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER | (FRightJustified ? DT_RIGHT : DT_LEFT));
    ::SelectObject(dc, old);
    ::EndPaint(Handle(), &paint);
}

LRESULT TURLLabel::WindowMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_ERASEBKGND:
        return 1; // painted whole in WM_PAINT
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(FLabelFont->Handle());
    case WM_MOUSEMOVE:
        // Leave tracking ends with each WM_MOUSELEAVE, so it is requested anew on every entry;
        // without it MouseLeave would not be called.
        if (!FHovered) {
            TRACKMOUSEEVENT track { sizeof track, TME_LEAVE, Handle(), 0 };
            ::TrackMouseEvent(&track);
            MouseEnter();
        }
        return 0;
    case WM_MOUSELEAVE:
        MouseLeave();
        return 0;
    // Opens on the press of any of the three buttons, without waiting for the release.
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        // No exception may cross the system's call of this procedure.
        try {
            OpenURL();
        } catch (...) {
            ShowErrorBox(::GetAncestor(Handle(), GA_ROOT), CurrentErrorMessage());
        }
        return 0;
    default:
        return DefaultMessage(message, wParam, lParam);
    }
}
