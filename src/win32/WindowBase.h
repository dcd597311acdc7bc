// SPDX-License-Identifier: MIT
#pragma once

#include "core/KivoError.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <windows.h>

// A call for a window's thread: lParam holds a heap std::function<void()>.
inline constexpr UINT WM_POSTED_CALL = WM_APP + 1;

// What each of the program's own windows shares: its class, registered once, with this
// procedure; the object taken at WM_NCCREATE, so that every message from the first reaches
// TDerived::WindowMessage (DefaultMessage for what it leaves); calls posted to its thread; and
// its handle, gone with the object at the latest.
//
// TDerived gives its class name (static constexpr wchar_t ClassName[]) and, if it wants more
// than an arrow pointer on the dialog colour, static void DescribeClass(WNDCLASSEXW&).
template <class TDerived> class TWindowBase
{
public:
    HWND Handle() const noexcept { return FHandle; }

    // Hands call to the window's thread, from any thread. Dropped once the window is going.
    void Post(std::function<void()> call)
    {
        auto posted = std::make_unique<std::function<void()>>(std::move(call));
        const HWND target = FPostTarget;
        if (target
            && PostMessageW(target, WM_POSTED_CALL, 0, reinterpret_cast<LPARAM>(posted.get())))
            posted.release();
    }

    TWindowBase(const TWindowBase&) = delete;
    TWindowBase& operator=(const TWindowBase&) = delete;

protected:
    TWindowBase() = default;
    ~TWindowBase() { DestroyHandle(); }

    // The window goes now, without its object: what it is sent meanwhile gets the system's
    // answer, and calls posted to it are dropped.
    void DestroyHandle() noexcept
    {
        if (!FHandle)
            return;
        const HWND handle = FHandle;
        SetWindowLongPtrW(handle, GWLP_USERDATA, 0);
        DropPostedCalls();
        FHandle = nullptr;
        DestroyWindow(handle);
    }

    // Makes the window; what names it in the error should it fail ("The About box").
    void CreateHandle(const std::string& what, DWORD exStyle, const std::wstring& text, DWORD style,
        int left, int top, int width, int height, HWND parent, HMENU menu = nullptr)
    {
        RegisterOnce();
        CreateWindowExW(exStyle, TDerived::ClassName, text.c_str(), style, left, top, width, height,
            parent, menu, GetModuleHandleW(nullptr), this);
        if (!FHandle)
            throw EKivoError(what + " could not be created");
    }

    LRESULT DefaultMessage(UINT message, WPARAM wParam, LPARAM lParam)
    {
        return DefWindowProcW(FHandle, message, wParam, lParam);
    }

private:
    static void RegisterOnce()
    {
        static const bool registered = [] {
            WNDCLASSEXW windowClass {};
            windowClass.cbSize = sizeof(windowClass);
            windowClass.lpfnWndProc = &Procedure;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // the arrow
            windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
            windowClass.lpszClassName = TDerived::ClassName;
            if constexpr (requires { TDerived::DescribeClass(windowClass); })
                TDerived::DescribeClass(windowClass);
            return RegisterClassExW(&windowClass) != 0;
        }();
        if (!registered)
            throw EKivoError("A window class of the program could not be registered");
    }

    void DropPostedCalls() noexcept
    {
        FPostTarget = nullptr;
        MSG posted;
        while (PeekMessageW(&posted, FHandle, WM_POSTED_CALL, WM_POSTED_CALL, PM_REMOVE))
            if (posted.message == WM_POSTED_CALL)
                delete reinterpret_cast<std::function<void()>*>(posted.lParam);
    }

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<TWindowBase*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WM_NCCREATE) {
            self = static_cast<TWindowBase*>(
                reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            self->FHandle = window;
            self->FPostTarget = window;
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
        if (!self)
            return DefWindowProcW(window, message, wParam, lParam);
        switch (message) {
        case WM_POSTED_CALL: {
            const std::unique_ptr<std::function<void()>> call(
                reinterpret_cast<std::function<void()>*>(lParam));
            (*call)();
            return 0;
        }
        case WM_DESTROY:
            // Before the window's own handling, which may post the quit that a filtered look
            // at the queue would take too.
            self->DropPostedCalls();
            break;
        case WM_NCDESTROY: {
            const LRESULT result
                = static_cast<TDerived*>(self)->WindowMessage(message, wParam, lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            self->FHandle = nullptr;
            return result;
        }
        default:
            break;
        }
        return static_cast<TDerived*>(self)->WindowMessage(message, wParam, lParam);
    }

    HWND FHandle = nullptr;
    // Where posted calls go: none once the window is going.
    std::atomic<HWND> FPostTarget = nullptr;
};
