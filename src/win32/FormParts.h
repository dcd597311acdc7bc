// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <windows.h>

// What the face's windows share: the design's pixels and font on this screen, their child
// controls, their texts and the error box.

// The screen's dots per inch; the design's are 96.
int ScreenDpi();
int ScaledPixels(int designPixels, int dpi);
// The design's font (its face and points) at dpi; the caller deletes it.
HFONT CreateDesignFont(int dpi);

// A visible child of parent with the command id id, placed later.
HWND CreateChild(DWORD exStyle, const wchar_t* className, const std::wstring& text, DWORD style,
    HWND parent, int id);
std::wstring WindowText(HWND window);
// Width of window's own text in font, in pixels; 0 when it has none.
int TextWidth(HWND window, HFONT font);

// The error box over owner, message as ErrorBoxText makes it.
void ShowErrorBox(HWND owner, const std::string& message);
