// SPDX-License-Identifier: MIT
#include "window/RulesCore.h"

#include "core/SettingsStore.h"
#include "window/ErrorText.h"

TRulesCore::TRulesCore(TFormMainView& view, TOpenSettings openSettings)
    : FView(view)
    , FOpenSettings(std::move(openSettings))
    , FAlive(std::make_shared<TRulesCore*>(this))
{ }

TRulesCore::~TRulesCore() = default;

bool TRulesCore::Guard(const std::function<void()>& handler) noexcept
{
    try {
        handler();
        return true;
    } catch (...) {
        const std::string message = CurrentErrorMessage();
        try {
            FView.ShowError(message);
        } catch (...) {
            // Showing the box failed as well (no memory); carrying on is all that is left.
        }
        return false;
    }
}

void TRulesCore::PostHere(std::function<void()> call)
{
    FView.Post([alive = std::weak_ptr<TRulesCore*>(FAlive), call = std::move(call)] {
        if (alive.lock())
            call();
    });
}

void TRulesCore::PostWhenIdleHere(std::function<void()> call)
{
    FView.PostWhenIdle([alive = std::weak_ptr<TRulesCore*>(FAlive), call = std::move(call)] {
        if (alive.lock())
            call();
    });
}

TSettingsStore& TRulesCore::Settings()
{
    // A store that was given up on is spent; the next use opens the same settings afresh.
    if (!FSettings || FSettings->Cancelled())
        FSettings = FOpenSettings();
    return *FSettings;
}

std::unique_ptr<TSettingsTask> TRulesCore::StartSettingsTask(
    TSettingsTask::TWork work, TSettingsTask::TDone done)
{
    Settings();
    return std::make_unique<TSettingsTask>(
        FKeyringThread, [this](std::function<void()> call) { PostHere(std::move(call)); },
        FSettings, FOpenSettings, std::move(work),
        [this, done = std::move(done)](std::exception_ptr failure) {
            Guard([&] { done(failure); });
            if (FAfterTask)
                Guard(FAfterTask);
        });
}

void TRulesCore::DropSettings() noexcept
{
    FSettings.reset();
}
