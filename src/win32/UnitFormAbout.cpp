// SPDX-License-Identifier: MIT
#include "win32/UnitFormAbout.h"

#include "core/KivoError.h"
#include "win32/FormParts.h"
#include "win32/WideText.h"
#include "window/FormAboutDesign.h"
#include "window/Pictures.h"

#include <commctrl.h>
#include <string>

// Builds a fixed modal box from plain Win32 controls and two link labels, made once in the
// constructor and then only shown and hidden. ShowModal centres the box, lets FormShow fill the
// labels from the running program's version values, disables the owner and runs a message loop of
// its own until HandleMessage clears FModal. When the label texts change, FitTexts has to follow:
// it shrinks fonts to the column's width and places the rows by their measured heights. The fonts
// and the picture belong to the form, as the controls hold bare handles. This pointer is null
// until it is set elsewhere.
TFormAbout* FormAbout = nullptr;

namespace {

namespace Design = FormAboutDesign;

// Without WS_VISIBLE the box stays hidden until ShowModal. The constructor computes the outer size
// from these same two styles, so a change here carries over to it.
constexpr DWORD Style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD ExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

HFONT MakeFont(int pixels, bool bold)
{
    LOGFONTW log {};
    log.lfHeight = -pixels;
    log.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    log.lfCharSet = ANSI_CHARSET;
    lstrcpynW(log.lfFaceName, WideFromAnsi(Design::FontName).c_str(), LF_FACESIZE);
    return ::CreateFontIndirectW(&log);
}

SIZE TextSize(HWND window, HFONT font)
{
    const std::wstring text = WindowText(window);
    HDC dc = ::GetDC(window);
    const HGDIOBJ old = ::SelectObject(dc, font);
    RECT bounds {};
    ::DrawTextW(dc, text.c_str(), -1, &bounds, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    ::SelectObject(dc, old);
    ::ReleaseDC(window, dc);
    return { bounds.right - bounds.left, bounds.bottom - bounds.top };
}

// Turns the screen coordinates of GetWindowRect into the parent's, in which SetWindowPos places a
// child.
RECT BoundsInParent(HWND window)
{
    RECT bounds;
    ::GetWindowRect(window, &bounds);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(window), reinterpret_cast<POINT*>(&bounds), 2);
    return bounds;
}

// The side-bar picture as a 24-bit bitmap, as rendered from its SVG (opaque throughout): the
// rendering at twice the size on a screen of more dots per inch, which the control shrinks.
HBITMAP SideBarPicture(int dpi)
{
    const Pictures::TImage& source
        = Pictures::SideBar[dpi > 96 && Pictures::SideBar.size() > 1 ? 1 : 0];
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = source.Width;
    info.bmiHeader.biHeight = -source.Height; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    HBITMAP picture = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ::ReleaseDC(nullptr, screen);
    if (!picture)
        throw EKivoError("The About box's picture could not be made");

    const int stride = (source.Width * 3 + 3) & ~3;
    auto* rows = static_cast<uint8_t*>(bits);
    for (int y = 0; y < source.Height; ++y) {
        uint8_t* pixel = rows + y * stride;
        for (int x = 0; x < source.Width; ++x) {
            const uint32_t rgb = source.Pixels[y * source.Width + x];
            for (int shift : { 0, 8, 16 }) // blue, green, red in the bitmap's order
                pixel[x * 3 + shift / 8] = static_cast<uint8_t>(rgb >> shift);
        }
    }
    return picture;
}

} // namespace

void TFormAbout::DescribeClass(WNDCLASSEXW&)
{
    INITCOMMONCONTROLSEX controls { sizeof controls, ICC_STANDARD_CLASSES };
    ::InitCommonControlsEx(&controls);
}

TFormAbout::TFormAbout(int dpi)
    : FDpi(dpi)
{
    RECT outer { 0, 0, Scaled(Design::ClientWidth), Scaled(Design::ClientHeight) };
    ::AdjustWindowRectEx(&outer, Style, FALSE, ExStyle);
    CreateHandle("The About box", ExStyle, WideFromAnsi(Design::Caption), Style, CW_USEDEFAULT,
        CW_USEDEFAULT, outer.right - outer.left, outer.bottom - outer.top, nullptr);
    // Neither size nor maximise: a fixed box.
    const HMENU system = ::GetSystemMenu(Handle(), FALSE);
    for (UINT item : { SC_SIZE, SC_MAXIMIZE, SC_MINIMIZE, SC_RESTORE })
        ::DeleteMenu(system, item, MF_BYCOMMAND);
    const HINSTANCE program = ::GetModuleHandleW(nullptr);
    for (auto [which, metric] :
        { std::pair { ICON_SMALL, SM_CXSMICON }, std::pair { ICON_BIG, SM_CXICON } }) {
        const int side = ::GetSystemMetrics(metric);
        if (HANDLE icon = ::LoadImageW(program, L"MAINICON", IMAGE_ICON, side, side, LR_SHARED))
            ::SendMessageW(Handle(), WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
    }
    FFont.reset(MakeFont(Scaled(Design::FontPixels), false));
    FBoldFont.reset(MakeFont(Scaled(Design::FontPixels), true));
    CreateControls();
}

TFormAbout::~TFormAbout() = default;

int TFormAbout::Scaled(int designPixels) const
{
    return ScaledPixels(designPixels, FDpi);
}

int TFormAbout::Unscaled(int pixels) const
{
    return ::MulDiv(pixels, 96, FDpi);
}

HWND TFormAbout::MakeControl(HWND parent, const wchar_t* className, const std::string& text,
    DWORD style, DWORD exStyle, const Design::TPlace& place, int id) const
{
    const HWND control = ::CreateWindowExW(exStyle, className, WideFromAnsi(text).c_str(),
        WS_CHILD | WS_VISIBLE | style, Scaled(place.Left), Scaled(place.Top), Scaled(place.Width),
        Scaled(place.Height), parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
        ::GetModuleHandleW(nullptr), nullptr);
    if (!control)
        throw EKivoError("The About box's " + AnsiFromWide(className) + " could not be created");
    return control;
}

HWND TFormAbout::MakeLabel(const Design::TPlace& place, const char* text) const
{
    return MakeControl(Handle(), L"STATIC", text, SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, place);
}

void TFormAbout::SetUpLink(TURLLabel& label, const char* name, const Design::TPlace& place,
    bool rightJustified, const std::string& caption, const std::string& url)
{
    label.Create(Handle(), name, Scaled(rightJustified ? place.Left + place.Width : place.Left),
        Scaled(place.Top), rightJustified);
    Design::SetLinkFont(label.LabelFont(), Design::LinkFont);
    label.SetCaption(caption);
    label.SetURL(url);
    Design::SetLinkFont(label.MouseOverFont(), Design::HoverFont);
}

void TFormAbout::CreateControls()
{
    const auto font = reinterpret_cast<WPARAM>(FFont.get());
    LabelSoftwareName = MakeLabel(Design::LabelSoftwareName, Design::SoftwareNameDesignText);
    ::SendMessageW(LabelSoftwareName, WM_SETFONT, reinterpret_cast<WPARAM>(FBoldFont.get()), 0);

    BevelBottom = MakeControl(Handle(), L"STATIC", "", SS_OWNERDRAW, 0, Design::BevelBottom);

    // The version's design-time text is no version: every show puts the resource's there.
    LabelVersion = MakeLabel(Design::LabelVersion, "");
    LabelCopyright = MakeLabel(Design::LabelCopyright, Design::CopyrightDesignText);
    for (HWND label : { LabelVersion, LabelCopyright })
        ::SendMessageW(label, WM_SETFONT, font, 0);

    SetUpLink(LabelWeb, "LabelWeb", Design::LabelWeb, true, Design::WebCaption(), Design::WebURL());
    SetUpLink(LabelEmail, "LabelEmail", Design::LabelEmail, false, Design::EmailCaption(),
        Design::EmailURL());

    PanelSideBar = MakeControl(
        Handle(), L"STATIC", "", WS_CLIPCHILDREN, WS_EX_STATICEDGE, Design::PanelSideBar);
    // Inside the panel's one-pixel edge, where the design puts it; the picture stretched to the
    // control on a screen of more dots per inch.
    ImageSideBar = MakeControl(PanelSideBar, L"STATIC", "", SS_BITMAP | SS_REALSIZECONTROL, 0,
        { 0, 0, Design::ImageSideBar.Width, Design::ImageSideBar.Height });
    FSideBarPicture.reset(SideBarPicture(FDpi));
    ::SendMessageW(
        ImageSideBar, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(FSideBarPicture.get()));

    // Created in tab order: the button, then the credits.
    ButtonOK = MakeControl(Handle(), L"BUTTON", Design::OKCaption, BS_DEFPUSHBUTTON | WS_TABSTOP, 0,
        Design::ButtonOK, IDOK);
    std::string credits;
    for (const char* line : Design::CreditsWindows)
        credits += std::string(credits.empty() ? "" : "\r\n") + line;
    MemoCredits = MakeControl(Handle(), L"EDIT", credits,
        ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE,
        Design::MemoCredits);
    for (HWND control : { ButtonOK, MemoCredits })
        ::SendMessageW(control, WM_SETFONT, font, 0);

    // A new reader first reads the running program; its stored settings then point it at the
    // design-time file and switch AutoGetInfo off, which reads that file once.
    KlversioninfoAbout = &FRules.VersionInfo();
    FRules.FormCreate();
}

void TFormAbout::FormShow()
{
    FRules.FormShow();
}

void TFormAbout::ShowVersionTexts(
    const std::string& softwareName, const std::string& version, const std::string& copyright)
{
    // Bytes in the locale's code page, as the version resource's A texts are.
    ::SetWindowTextW(LabelSoftwareName, WideFromAnsi(softwareName).c_str());
    ::SetWindowTextW(LabelVersion, WideFromAnsi(version).c_str());
    ::SetWindowTextW(LabelCopyright, WideFromAnsi(copyright).c_str());
}

void TFormAbout::FitLabelWidth(int index, HWND label)
{
    const bool bold = label == LabelSoftwareName;
    HFONT font = bold ? static_cast<HFONT>(FBoldFont.get()) : static_cast<HFONT>(FFont.get());
    TGdiObject smaller;
    SIZE size = TextSize(label, font);
    for (int pixels = Scaled(Design::FontPixels) - 1;
         size.cx > Scaled(Design::TextRight - Design::TextLeft) && pixels >= 1; --pixels) {
        smaller.reset(MakeFont(pixels, bold));
        font = static_cast<HFONT>(smaller.get());
        size = TextSize(label, font);
    }
    ::SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    FFittedFonts[index] = std::move(smaller); // the one it had before goes only now
    const RECT bounds = BoundsInParent(label);
    ::SetWindowPos(
        label, nullptr, bounds.left, bounds.top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

TAboutTextSizes TFormAbout::FitTexts()
{
    // The rules place in the design's pixels.
    const HWND labels[3] = { LabelSoftwareName, LabelVersion, LabelCopyright };
    TAboutTextSizes sizes {};
    for (int i = 0; i < 3; ++i) {
        FitLabelWidth(i, labels[i]);
        const RECT bounds = BoundsInParent(labels[i]);
        sizes.LabelHeights[i] = Unscaled(bounds.bottom - bounds.top);
    }
    const SIZE email = LabelEmail.TextSize();
    const SIZE emailHover = LabelEmail.HoverSize();
    const SIZE web = LabelWeb.TextSize();
    const SIZE webHover = LabelWeb.HoverSize();
    sizes.EmailWidth = Unscaled(std::max(email.cx, emailHover.cx));
    sizes.EmailHeight = Unscaled(std::max(email.cy, emailHover.cy));
    sizes.WebWidth = Unscaled(std::max(web.cx, webHover.cx));
    sizes.WebHeight = Unscaled(std::max(web.cy, webHover.cy));
    return sizes;
}

void TFormAbout::PlaceTexts(const FormAboutDesign::TTextPlaces& places)
{
    const HWND labels[3] = { LabelSoftwareName, LabelVersion, LabelCopyright };
    for (int i = 0; i < 3; ++i) {
        ::SetWindowPos(labels[i], nullptr, Scaled(Design::TextLeft), Scaled(places.LabelTops[i]), 0,
            0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ::InvalidateRect(labels[i], nullptr, TRUE);
    }
    LabelEmail.MoveTo(Scaled(Design::TextLeft), Scaled(places.EmailTop));
    LabelWeb.MoveTo(Scaled(Design::TextRight), Scaled(places.WebTop));
    ::SetWindowPos(MemoCredits, nullptr, Scaled(Design::TextLeft), Scaled(places.CreditsTop),
        Scaled(Design::MemoCredits.Width),
        Scaled(places.CreditsTop + places.CreditsHeight) - Scaled(places.CreditsTop),
        SWP_NOZORDER | SWP_NOACTIVATE);
}

void TFormAbout::ShowModal(HWND owner)
{
    if (FModal.Running())
        return;
    // The owner is the caller's window of the moment; the box was made before any window.
    ::SetWindowLongPtrW(Handle(), GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
    MONITORINFO monitor {};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(
        ::MonitorFromWindow(owner ? owner : Handle(), MONITOR_DEFAULTTOPRIMARY), &monitor);
    RECT outer;
    ::GetWindowRect(Handle(), &outer);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    ::SetWindowPos(Handle(), nullptr, (monitor.rcWork.left + monitor.rcWork.right - width) / 2,
        (monitor.rcWork.top + monitor.rcWork.bottom - height) / 2, 0, 0,
        SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

    FormShow();
    FModal.Run(Handle(), owner, ButtonOK);
}

LRESULT TFormAbout::WindowMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        // OK (its click or Return) and Esc close the box.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            FModal.End();
            return 0;
        }
        break;
    case WM_CLOSE: // the close box: hidden, never destroyed
        FModal.End();
        return 0;
    case WM_ACTIVATE:
        FModal.Activated(Handle(), wParam, ButtonOK);
        return 0;
    case DM_GETDEFID:
        return MAKELRESULT(IDOK, DC_HASDEFID);
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item->hwndItem == BevelBottom) {
            // Only the bottom line, sunken: a separator above the button.
            RECT bounds = item->rcItem;
            ::FillRect(item->hDC, &bounds, ::GetSysColorBrush(COLOR_BTNFACE));
            ::DrawEdge(item->hDC, &bounds, EDGE_ETCHED, BF_BOTTOM);
            return TRUE;
        }
        break;
    }
    default:
        break;
    }
    return DefaultMessage(message, wParam, lParam);
}
