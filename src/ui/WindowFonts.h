// SPDX-License-Identifier: MIT
#pragma once

// The windows are laid out in pixels for Tahoma and MS Sans Serif; where those are not
// installed, points Qt at narrow and metric-compatible faces first. Run once at start, before
// the first window measures any text, so that every window (and every test of one) measures in
// the same faces.
void RegisterFontSubstitutes();
