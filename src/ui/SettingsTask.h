// SPDX-License-Identifier: MIT
#pragma once

#include <exception>
#include <functional>
#include <memory>

class QObject;
class TSettingsStore;

// One use of the settings store that can wait on the keyring: the password's read at start,
// the store at Connect. It runs on the keyring thread, so that the window thread never waits
// for a keyring that prompts or hangs. Uses run there one at a time, in the order begun, so one
// that was given up has ended before the next touches the same settings.
class TSettingsTask final
{
public:
    using TWork = std::function<void(TSettingsStore& store)>;
    // Runs on the receiver's thread, inside the error box's wrapper, with what the work threw.
    using TDone = std::function<void(std::exception_ptr failure)>;

    // The end is delivered as a queued call to receiver, which must outlive this object (it
    // owns it, as a rule).
    TSettingsTask(QObject* receiver, std::shared_ptr<TSettingsStore> store, TWork work, TDone done);
    // Cancels.
    ~TSettingsTask();

    TSettingsTask(const TSettingsTask&) = delete;
    TSettingsTask& operator=(const TSettingsTask&) = delete;

    // Gives up on the work, without waiting: the keyring call it waits in fails at once (the
    // store is spent then, see TSettingsStore::Cancel) and done is never called. Nothing once
    // done has been called.
    void Cancel() noexcept;

private:
    struct TShared;
    std::shared_ptr<TShared> FShared;
};
