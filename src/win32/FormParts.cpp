// SPDX-License-Identifier: MIT
#include "win32/FormParts.h"

#include "win32/WideText.h"
#include "window/ErrorText.h"
#include "window/FormMainDesign.h"

// Wraps the Win32 calls that windows need to scale pixels, make fonts and child controls, and read
// or measure text; ScaledPixels and CreateDesignFont both work from a dpi such as ScreenDpi
// returns.
int ScreenDpi()
{
    int dpi = 96;
    if (const HDC screen = GetDC(nullptr)) {
        dpi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
    }
    return dpi;
}

int ScaledPixels(int designPixels, int dpi)
{
    // MulDiv rounds to the nearest: 5 design pixels at 120 dpi are 6.25, so 6.
    return MulDiv(designPixels, dpi, 96);
}

HFONT CreateDesignFont(int dpi)
{
    // A negative height asks for character height without internal leading; 9 points at 96 dpi
    // would be -12.
    return CreateFontW(-MulDiv(FormMainDesign::FontPoints, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE,
        FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
        DEFAULT_PITCH | FF_DONTCARE, WideFromAnsi(FormMainDesign::FontName).c_str());
}

HWND CreateChild(DWORD exStyle, const wchar_t* className, const std::wstring& text, DWORD style,
    HWND parent, int id)
{
    return CreateWindowExW(exStyle, className, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0,
        0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr),
        nullptr);
}

std::wstring WindowText(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    // GetWindowTextW returns the count copied without the terminator, so this cuts off the
    // terminator's place.
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return text;
}

int TextWidth(HWND window, HFONT font)
{
    const std::wstring text = WindowText(window);
    SIZE size {};
    if (text.empty())
        return 0;
    if (const HDC dc = GetDC(window)) {
        const HGDIOBJ oldFont = SelectObject(dc, font);
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        // The font must leave the DC before its owner can delete it.
        SelectObject(dc, oldFont);
        ReleaseDC(window, dc);
    }
    return size.cx;
}

void ShowErrorBox(HWND owner, const std::string& message)
{
    MessageBoxW(owner, WideFromAnsi(ErrorBoxText(message)).c_str(),
        WideFromAnsi(FormMainDesign::ApplicationTitle).c_str(), MB_ICONERROR | MB_OK);
}
