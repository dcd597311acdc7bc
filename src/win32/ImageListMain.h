// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

// The toolbar's pictures at size pixels square, as rendered from their SVGs (window/Pictures.h):
// index 0 Connect (a green disc with a play mark), index 1 Disconnect (a red disc with a stop
// mark), index 2 Refresh (a blue disc with a circular arrow). Greyed, they are for a disabled
// button: paler and grey, as the system greys its own pictures.
HIMAGELIST CreateImageListMain(int size, bool greyed = false);
