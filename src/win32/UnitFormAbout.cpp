// SPDX-License-Identifier: MIT
#include "win32/UnitFormAbout.h"

#include "core/KivoError.h"
#include "window/FormAboutDesign.h"
#include "window/Pictures.h"

#include <commctrl.h>
#include <string>

TFormAbout* FormAbout = nullptr;

namespace {

namespace Design = FormAboutDesign;

constexpr char ClassName[] = "KivoFormAbout";
constexpr DWORD Style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD ExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

HFONT MakeFont(int pixels, bool bold)
{
    LOGFONTA log {};
    log.lfHeight = -pixels;
    log.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    log.lfCharSet = ANSI_CHARSET;
    lstrcpynA(log.lfFaceName, Design::FontName, LF_FACESIZE);
    return ::CreateFontIndirectA(&log);
}

SIZE TextSize(HWND window, HFONT font)
{
    char text[512];
    ::GetWindowTextA(window, text, sizeof text);
    HDC dc = ::GetDC(window);
    const HGDIOBJ old = ::SelectObject(dc, font);
    RECT bounds {};
    ::DrawTextA(dc, text, -1, &bounds, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    ::SelectObject(dc, old);
    ::ReleaseDC(window, dc);
    return { bounds.right - bounds.left, bounds.bottom - bounds.top };
}

RECT BoundsInParent(HWND window)
{
    RECT bounds;
    ::GetWindowRect(window, &bounds);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(window), reinterpret_cast<POINT*>(&bounds), 2);
    return bounds;
}

HWND MakeControl(HWND parent, const char* className, const char* text, DWORD style, DWORD exStyle,
    const Design::TPlace& place, int id = 0)
{
    const HWND control = ::CreateWindowExA(exStyle, className, text, WS_CHILD | WS_VISIBLE | style,
        place.Left, place.Top, place.Width, place.Height, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleA(nullptr), nullptr);
    if (!control)
        throw EKivoError(std::string("The About box's ") + className + " could not be created");
    return control;
}

HWND MakeLabel(HWND parent, const Design::TPlace& place, const char* text)
{
    return MakeControl(parent, "STATIC", text, SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, place);
}

void SetUpLink(TURLLabel& label, HWND parent, const char* name, const Design::TPlace& place,
    bool rightJustified, const std::string& caption, const std::string& url)
{
    label.Create(parent, name, rightJustified ? place.Left + place.Width : place.Left, place.Top,
        rightJustified);
    Design::SetLinkFont(label.LabelFont(), Design::LinkFont);
    label.SetCaption(caption);
    label.SetURL(url);
    Design::SetLinkFont(label.MouseOverFont(), Design::HoverFont);
}

// The side-bar picture as a 24-bit bitmap, as rendered from its SVG (opaque throughout).
HBITMAP SideBarPicture()
{
    const Pictures::TImage& source = Pictures::SideBar[0];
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

void RegisterClassOnce()
{
    static const bool registered = [] {
        INITCOMMONCONTROLSEX controls { sizeof controls, ICC_STANDARD_CLASSES };
        ::InitCommonControlsEx(&controls);
        WNDCLASSEXA windowClass {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &DefWindowProcA; // replaced by the box's own
        windowClass.hInstance = ::GetModuleHandleA(nullptr);
        windowClass.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = ClassName;
        return ::RegisterClassExA(&windowClass) != 0;
    }();
    if (!registered)
        throw EKivoError("The About box's window class could not be registered");
}

} // namespace

TFormAbout::TFormAbout()
{
    RegisterClassOnce();
    RECT outer { 0, 0, Design::ClientWidth, Design::ClientHeight };
    ::AdjustWindowRectEx(&outer, Style, FALSE, ExStyle);
    FHandle = ::CreateWindowExA(ExStyle, ClassName, Design::Caption, Style, CW_USEDEFAULT,
        CW_USEDEFAULT, outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
        ::GetModuleHandleA(nullptr), nullptr);
    if (!FHandle)
        throw EKivoError("The About box could not be created");
    ::SetWindowLongPtrA(FHandle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ::SetWindowLongPtrA(FHandle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TFormAbout::WindowProc));
    // Neither size nor maximise: a fixed box.
    const HMENU system = ::GetSystemMenu(FHandle, FALSE);
    for (UINT item : { SC_SIZE, SC_MAXIMIZE, SC_MINIMIZE, SC_RESTORE })
        ::DeleteMenu(system, item, MF_BYCOMMAND);
    const HINSTANCE program = ::GetModuleHandleA(nullptr);
    for (auto [which, metric] :
        { std::pair { ICON_SMALL, SM_CXSMICON }, std::pair { ICON_BIG, SM_CXICON } }) {
        const int side = ::GetSystemMetrics(metric);
        if (HANDLE icon = ::LoadImageA(program, "MAINICON", IMAGE_ICON, side, side, LR_SHARED))
            ::SendMessageA(FHandle, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
    }
    FFont.reset(MakeFont(Design::FontPixels, false));
    FBoldFont.reset(MakeFont(Design::FontPixels, true));
    CreateControls();
}

TFormAbout::~TFormAbout()
{
    if (FHandle) {
        ::SetWindowLongPtrA(FHandle, GWLP_USERDATA, 0);
        ::DestroyWindow(FHandle);
    }
}

void TFormAbout::CreateControls()
{
    const auto font = reinterpret_cast<WPARAM>(FFont.get());
    LabelSoftwareName
        = MakeLabel(FHandle, Design::LabelSoftwareName, Design::SoftwareNameDesignText);
    ::SendMessageA(LabelSoftwareName, WM_SETFONT, reinterpret_cast<WPARAM>(FBoldFont.get()), 0);

    BevelBottom = MakeControl(FHandle, "STATIC", "", SS_OWNERDRAW, 0, Design::BevelBottom);

    // The version's design-time text is no version: every show puts the resource's there.
    LabelVersion = MakeLabel(FHandle, Design::LabelVersion, "");
    LabelCopyright = MakeLabel(FHandle, Design::LabelCopyright, Design::CopyrightDesignText);
    for (HWND label : { LabelVersion, LabelCopyright })
        ::SendMessageA(label, WM_SETFONT, font, 0);

    SetUpLink(LabelWeb, FHandle, "LabelWeb", Design::LabelWeb, true, Design::WebCaption(),
        Design::WebURL());
    SetUpLink(LabelEmail, FHandle, "LabelEmail", Design::LabelEmail, false, Design::EmailCaption(),
        Design::EmailURL());

    PanelSideBar = MakeControl(
        FHandle, "STATIC", "", WS_CLIPCHILDREN, WS_EX_STATICEDGE, Design::PanelSideBar);
    // Inside the panel's one-pixel edge, where the design puts it.
    ImageSideBar = MakeControl(PanelSideBar, "STATIC", "", SS_BITMAP, 0,
        { 0, 0, Design::ImageSideBar.Width, Design::ImageSideBar.Height });
    FSideBarPicture.reset(SideBarPicture());
    ::SendMessageA(
        ImageSideBar, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(FSideBarPicture.get()));

    // Created in tab order: the button, then the credits.
    ButtonOK = MakeControl(FHandle, "BUTTON", Design::OKCaption, BS_DEFPUSHBUTTON | WS_TABSTOP, 0,
        Design::ButtonOK, IDOK);
    std::string credits;
    for (const char* line : Design::CreditsWindows)
        credits += std::string(credits.empty() ? "" : "\r\n") + line;
    MemoCredits = MakeControl(FHandle, "EDIT", credits.c_str(),
        ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE,
        Design::MemoCredits);
    for (HWND control : { ButtonOK, MemoCredits })
        ::SendMessageA(control, WM_SETFONT, font, 0);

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
    ::SetWindowTextA(LabelSoftwareName, softwareName.c_str());
    ::SetWindowTextA(LabelVersion, version.c_str());
    ::SetWindowTextA(LabelCopyright, copyright.c_str());
}

void TFormAbout::FitLabelWidth(int index, HWND label)
{
    const bool bold = label == LabelSoftwareName;
    HFONT font = bold ? static_cast<HFONT>(FBoldFont.get()) : static_cast<HFONT>(FFont.get());
    TGdiObject smaller;
    SIZE size = TextSize(label, font);
    for (int pixels = Design::FontPixels - 1;
         size.cx > Design::TextRight - Design::TextLeft && pixels >= 1; --pixels) {
        smaller.reset(MakeFont(pixels, bold));
        font = static_cast<HFONT>(smaller.get());
        size = TextSize(label, font);
    }
    ::SendMessageA(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    FFittedFonts[index] = std::move(smaller); // the one it had before goes only now
    const RECT bounds = BoundsInParent(label);
    ::SetWindowPos(
        label, nullptr, bounds.left, bounds.top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

TAboutTextSizes TFormAbout::FitTexts()
{
    const HWND labels[3] = { LabelSoftwareName, LabelVersion, LabelCopyright };
    TAboutTextSizes sizes {};
    for (int i = 0; i < 3; ++i) {
        FitLabelWidth(i, labels[i]);
        const RECT bounds = BoundsInParent(labels[i]);
        sizes.LabelHeights[i] = bounds.bottom - bounds.top;
    }
    const SIZE email = LabelEmail.TextSize();
    const SIZE emailHover = LabelEmail.HoverSize();
    const SIZE web = LabelWeb.TextSize();
    const SIZE webHover = LabelWeb.HoverSize();
    sizes.EmailWidth = std::max(email.cx, emailHover.cx);
    sizes.EmailHeight = std::max(email.cy, emailHover.cy);
    sizes.WebWidth = std::max(web.cx, webHover.cx);
    sizes.WebHeight = std::max(web.cy, webHover.cy);
    return sizes;
}

void TFormAbout::PlaceTexts(const FormAboutDesign::TTextPlaces& places)
{
    const HWND labels[3] = { LabelSoftwareName, LabelVersion, LabelCopyright };
    for (int i = 0; i < 3; ++i) {
        ::SetWindowPos(labels[i], nullptr, Design::TextLeft, places.LabelTops[i], 0, 0,
            SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ::InvalidateRect(labels[i], nullptr, TRUE);
    }
    LabelEmail.MoveTo(Design::TextLeft, places.EmailTop);
    LabelWeb.MoveTo(Design::TextRight, places.WebTop);
    ::SetWindowPos(MemoCredits, nullptr, Design::TextLeft, places.CreditsTop,
        Design::MemoCredits.Width, places.CreditsHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TFormAbout::ShowModal(HWND owner)
{
    if (FModal)
        return;
    // The owner is the caller's window of the moment; the box was made before any window.
    ::SetWindowLongPtrA(FHandle, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
    MONITORINFO monitor {};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoA(
        ::MonitorFromWindow(owner ? owner : FHandle, MONITOR_DEFAULTTOPRIMARY), &monitor);
    RECT outer;
    ::GetWindowRect(FHandle, &outer);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    ::SetWindowPos(FHandle, nullptr, (monitor.rcWork.left + monitor.rcWork.right - width) / 2,
        (monitor.rcWork.top + monitor.rcWork.bottom - height) / 2, 0, 0,
        SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

    FormShow();
    const bool ownerWasEnabled = owner && ::IsWindowEnabled(owner);
    if (ownerWasEnabled)
        ::EnableWindow(owner, FALSE);
    FFocused = ButtonOK;
    ::ShowWindow(FHandle, SW_SHOW);
    ::SetForegroundWindow(FHandle);
    ::SetFocus(FFocused);

    FModal = true;
    MSG message;
    while (FModal) {
        const BOOL got = ::GetMessageA(&message, nullptr, 0, 0);
        if (got == 0) {
            ::PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (got == -1)
            break;
        if (!::IsDialogMessageA(FHandle, &message)) {
            ::TranslateMessage(&message);
            ::DispatchMessageA(&message);
        }
    }
    FModal = false;
    // The owner takes its input back before the box goes, so it becomes the active window.
    if (ownerWasEnabled)
        ::EnableWindow(owner, TRUE);
    ::ShowWindow(FHandle, SW_HIDE);
}

LRESULT CALLBACK TFormAbout::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* form = reinterpret_cast<TFormAbout*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!form)
        return ::DefWindowProcA(window, message, wParam, lParam);
    return form->HandleMessage(message, wParam, lParam);
}

LRESULT TFormAbout::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        // OK (its click or Return) and Esc close the box.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            FModal = false;
            return 0;
        }
        break;
    case WM_CLOSE: // the close box: hidden, never destroyed
        FModal = false;
        return 0;
    case WM_ACTIVATE:
        // As a dialog does: the control that had the focus gets it back on activation, where
        // the system would give it to the box itself.
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = ::GetFocus();
            if (focus && ::IsChild(FHandle, focus))
                FFocused = focus;
        } else {
            ::SetFocus(FFocused ? FFocused : ButtonOK);
        }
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
    return ::DefWindowProcA(FHandle, message, wParam, lParam);
}
