// SPDX-License-Identifier: MIT
#include "ui/SettingsTask.h"

#include "core/SettingsStore.h"
#include "ui/ErrorBox.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <mutex>

namespace {

// One thread, so uses of the settings never overlap. A child of the application, which waits
// for it as it ends, so no use outlives the objects of the program; a use that was given up
// returns at once.
QThreadPool& KeyringThread()
{
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setObjectName(QStringLiteral("KeyringThread"));
        pool->setMaxThreadCount(1);
    }
    return *pool;
}

} // namespace

struct TSettingsTask::TShared
{
    std::shared_ptr<TSettingsStore> Store;
    TWork Work;
    TDone Done; // the receiver's thread only

    std::mutex Mutex;
    // Guarded by Mutex. Cleared when the end is delivered or given up, which the receiver's
    // thread does before the receiver can go.
    QObject* Receiver = nullptr;

    static void Run(const std::shared_ptr<TShared>& self);
    void Deliver(std::exception_ptr failure);
};

void TSettingsTask::TShared::Run(const std::shared_ptr<TShared>& self)
{
    std::exception_ptr failure;
    try {
        self->Work(*self->Store);
    } catch (...) {
        failure = std::current_exception();
    }
    const std::lock_guard lock(self->Mutex);
    if (self->Receiver) {
        QMetaObject::invokeMethod(
            self->Receiver, [self, failure] { self->Deliver(failure); }, Qt::QueuedConnection);
    }
}

void TSettingsTask::TShared::Deliver(std::exception_ptr failure)
{
    {
        const std::lock_guard lock(Mutex);
        if (!Receiver)
            return; // given up after the end was on its way
        Receiver = nullptr;
    }
    const TDone done = std::move(Done);
    TErrorBox::Run([&] { done(failure); });
}

TSettingsTask::TSettingsTask(
    QObject* receiver, std::shared_ptr<TSettingsStore> store, TWork work, TDone done)
    : FShared(std::make_shared<TShared>())
{
    FShared->Store = std::move(store);
    FShared->Work = std::move(work);
    FShared->Done = std::move(done);
    FShared->Receiver = receiver;
    KeyringThread().start([shared = FShared] { TShared::Run(shared); });
}

TSettingsTask::~TSettingsTask()
{
    Cancel();
}

void TSettingsTask::Cancel() noexcept
{
    {
        const std::lock_guard lock(FShared->Mutex);
        if (!FShared->Receiver)
            return;
        FShared->Receiver = nullptr;
        FShared->Store->Cancel();
    }
    // Whatever done holds (the window's state) is let go here, on the receiver's thread.
    FShared->Done = nullptr;
}
