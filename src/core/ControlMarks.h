// SPDX-License-Identifier: MIT
#pragma once

// Characters that a terminal or a text view acts on instead of showing: the C0 and C1
// controls, DEL, Unicode's bidirectional controls (U+061C, U+200E, U+200F, U+202A-U+202E,
// U+2066-U+2069) and the line and paragraph separators (U+2028, U+2029). Text from the server
// shows them only as marks or escapes, so that it can neither move a cursor, reorder what
// follows nor start a line of its own.
bool IsControlCharacter(char32_t c) noexcept;

// What the window shows in place of a character: a C0 control or DEL as its control picture
// (U+2400-U+241F, U+2421: CR as U+240D, LF as U+240A), every other control character as
// U+FFFD, and any other character as itself. Every control character and every mark lies in
// the Basic Multilingual Plane, and no mark is a control character.
char32_t ControlMark(char32_t c) noexcept;
