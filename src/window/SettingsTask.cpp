// SPDX-License-Identifier: MIT
#include "window/SettingsTask.h"

#include "core/SettingsStore.h"

struct TSettingsTask::TShared
{
    TWork Work;
    TDone Done; // the window thread only
    TPost Post;
    TReopen Reopen;

    std::mutex Mutex;
    // Guarded by Mutex. Waiting is cleared when the end is delivered or given up, both on the
    // window thread; while it is set, Post may be used. Running is set while Work runs on
    // Store: only then may giving up spend the store, which later tasks may share.
    std::shared_ptr<TSettingsStore> Store;
    bool Waiting = true;
    bool Running = false;

    static void Run(const std::shared_ptr<TShared>& self);
    void Deliver(std::exception_ptr failure);
};

void TSettingsTask::TShared::Run(const std::shared_ptr<TShared>& self)
{
    std::exception_ptr failure;
    std::shared_ptr<TSettingsStore> store;
    {
        const std::lock_guard lock(self->Mutex);
        if (!self->Waiting)
            return; // given up before it began
        store = self->Store;
    }
    try {
        // Spent by a task given up before this one: the same settings, opened afresh.
        if (store->Cancelled() && self->Reopen)
            store = self->Reopen();
        {
            const std::lock_guard lock(self->Mutex);
            self->Store = store;
            self->Running = self->Waiting;
            if (!self->Running)
                return;
        }
        self->Work(*store);
    } catch (...) {
        failure = std::current_exception();
    }
    const std::lock_guard lock(self->Mutex);
    self->Running = false;
    // The error goes to the window thread whole: this thread keeps no reference to it that it
    // would drop while the window reads it.
    if (self->Waiting)
        self->Post([self, failure = std::move(failure)] { self->Deliver(failure); });
}

void TSettingsTask::TShared::Deliver(std::exception_ptr failure)
{
    {
        const std::lock_guard lock(Mutex);
        if (!Waiting)
            return; // given up after the end was on its way
        Waiting = false;
    }
    const TDone done = std::move(Done);
    done(failure);
}

TSettingsTask::TSettingsTask(TWorkThread& thread, TPost post, std::shared_ptr<TSettingsStore> store,
    TReopen reopen, TWork work, TDone done)
    : FShared(std::make_shared<TShared>())
{
    FShared->Store = std::move(store);
    FShared->Reopen = std::move(reopen);
    FShared->Work = std::move(work);
    FShared->Done = std::move(done);
    FShared->Post = std::move(post);
    thread.Start([shared = FShared] { TShared::Run(shared); });
}

TSettingsTask::~TSettingsTask()
{
    Cancel();
}

void TSettingsTask::Cancel() noexcept
{
    {
        const std::lock_guard lock(FShared->Mutex);
        if (!FShared->Waiting)
            return;
        FShared->Waiting = false;
        if (FShared->Running)
            FShared->Store->Cancel();
    }
    // Whatever done holds (the window's state) is let go here, on the window thread.
    FShared->Done = nullptr;
}
