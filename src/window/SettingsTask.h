// SPDX-License-Identifier: MIT
#pragma once

#include "window/WorkThread.h"

#include <exception>
#include <functional>
#include <memory>

class TSettingsStore;

// One use of the settings store that can wait on the keyring: the password's read at start,
// the store at Connect. The work runs on the keyring thread; its end comes back through post
// (which runs a call on the window thread) to done.
class TSettingsTask final
{
public:
    using TWork = std::function<void(TSettingsStore& store)>;
    // Runs on the window thread with what the work threw.
    using TDone = std::function<void(std::exception_ptr failure)>;
    using TPost = std::function<void(std::function<void()> call)>;
    // Opens the same settings afresh, on the keyring thread.
    using TReopen = std::function<std::shared_ptr<TSettingsStore>()>;

    // Where another task given up has spent store by the time this one's work starts, the work
    // runs on a store from reopen instead.
    TSettingsTask(TWorkThread& thread, TPost post, std::shared_ptr<TSettingsStore> store,
        TReopen reopen, TWork work, TDone done);
    // Cancels.
    ~TSettingsTask();

    TSettingsTask(const TSettingsTask&) = delete;
    TSettingsTask& operator=(const TSettingsTask&) = delete;

    // Gives up on the work, without waiting, and done is never called. Work not yet begun
    // never runs; work under way fails at once in the keyring call it waits in (the store is
    // spent then, see TSettingsStore::Cancel). No other task's work is touched. Nothing once
    // done has been called. Window thread only.
    void Cancel() noexcept;

private:
    struct TShared;
    std::shared_ptr<TShared> FShared;
};
