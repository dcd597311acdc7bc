// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

class TCallQueue;

// Joins the admin thread to the window thread: makes each of the queue's wakes post one
// event-loop call that runs the queued calls and then afterCalls. The wake comes from the
// worker thread; the calls and afterCalls run on the window thread, each inside the error box's
// handler wrapper.
void InstallCallPump(TCallQueue& queue, std::function<void()> afterCalls = {});
