// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

class QWidget;

// Runs call once window has painted for the first time, after that whole paint pass (its
// children's paints and the flush included): the moment the operator first sees the window.
void AfterFirstPaint(QWidget& window, std::function<void()> call);

// For the start-up benchmark (bench/start_up.cpp): with KIVO_START_MARK in the environment, the
// program prints one line, "painted", and ends right after its window's first paint. Without
// it, nothing changes.
void EndAtFirstPaintIfAsked(QWidget& window);
