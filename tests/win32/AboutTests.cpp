// SPDX-License-Identifier: MIT
// The Windows About box in this program, over an owner window of the test's, driven through the
// system's input (SendInput) by a second thread while the box runs modal on this one.
#include "core/KLVersionInfo.h"
#include "win32/URLLabel.h"
#include "win32/UnitFormAbout.h"
#include "window/FormAboutDesign.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

namespace {

namespace Design = FormAboutDesign;

// Runs calls on the window thread for the input thread, so the box's state is read where it
// lives: a sent message is handled inside the box's modal loop.
class TWindowThread final
{
public:
    TWindowThread()
    {
        WNDCLASSEXA windowClass {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &Proc;
        windowClass.hInstance = ::GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "KivoTestCalls";
        ::RegisterClassExA(&windowClass);
        FWindow = ::CreateWindowExA(0, "KivoTestCalls", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
            ::GetModuleHandleA(nullptr), nullptr);
    }
    ~TWindowThread() { ::DestroyWindow(FWindow); }

    void Run(const std::function<void()>& call) const
    {
        ::SendMessageA(FWindow, WM_APP, 0, reinterpret_cast<LPARAM>(&call));
    }
    template <class T> T Get(const std::function<T()>& read) const
    {
        T value {};
        Run([&] { value = read(); });
        return value;
    }

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message != WM_APP)
            return ::DefWindowProcA(window, message, wParam, lParam);
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        return 0;
    }

    HWND FWindow;
};

std::string Text(HWND window)
{
    char text[512] = {};
    ::GetWindowTextA(window, text, sizeof text);
    return text;
}

RECT InParent(HWND window)
{
    RECT bounds;
    ::GetWindowRect(window, &bounds);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(window), reinterpret_cast<POINT*>(&bounds), 2);
    return bounds;
}

POINT Centre(HWND window)
{
    RECT bounds;
    ::GetWindowRect(window, &bounds);
    return { (bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2 };
}

// The font a control shows, as it answers WM_GETFONT.
LOGFONTA FontShown(HWND window)
{
    LOGFONTA log {};
    const auto font = reinterpret_cast<HFONT>(::SendMessageA(window, WM_GETFONT, 0, 0));
    ::GetObjectA(font, sizeof log, &log);
    return log;
}

void Send(INPUT input)
{
    ASSERT_EQ(::SendInput(1, &input, sizeof input), 1u);
}

// Absolute places run 0 to 65535 over the screen; the half pixel keeps rounding on the spot.
INPUT PointerAt(POINT to, DWORD flags)
{
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    INPUT input {};
    input.type = INPUT_MOUSE;
    input.mi.dx = static_cast<LONG>((to.x * 65536LL + width / 2) / width);
    input.mi.dy = static_cast<LONG>((to.y * 65536LL + height / 2) / height);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | flags;
    return input;
}

void MovePointer(POINT to)
{
    Send(PointerAt(to, 0));
}

// A press and release that carry their place, so no move still on its way decides where
// they land.
void ClickAt(POINT at, DWORD down, DWORD up)
{
    Send(PointerAt(at, down));
    Send(PointerAt(at, up));
}

void PressKey(WORD key)
{
    INPUT input {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    Send(input);
    input.ki.dwFlags = KEYEVENTF_KEYUP;
    Send(input);
}

// Waits for what the input brings about; the bound only catches a hang.
bool WaitUntil(const TWindowThread& ui, const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ui.Get<bool>(done)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Moves the pointer onto target and waits until target has seen it arrive (arrived says so),
// so that a press that follows lands there.
bool PointAt(const TWindowThread& ui, HWND target, const std::function<bool()>& arrived)
{
    MovePointer(Centre(target));
    return WaitUntil(ui, arrived);
}

// What the running program's version resource holds, read through the system's functions.
struct TResourceTexts
{
    std::string SoftwareName, Version, Copyright;
};

TResourceTexts ResourceTexts()
{
    TKLVersionInfo resource;
    EXPECT_TRUE(resource.HaveVersionInfo());
    // The resource is the program's own, not an answer for a missing one.
    EXPECT_EQ(resource.GetValue(Design::VersionValue), PROJECT_VERSION);
    return { resource.GetValue(Design::SoftwareNameValue),
        std::string(Design::VersionPrefix) + resource.GetValue(Design::VersionValue),
        resource.GetValue(Design::CopyrightValue) };
}

struct TOpened
{
    HWND Owner;
    std::string Url;
    bool operator==(const TOpened&) const = default;
};

void PrintTo(const TOpened& opened, std::ostream* out)
{
    *out << "{" << opened.Owner << ", " << opened.Url << "}";
}

class TAboutBoxTest : public ::testing::Test
{
protected:
    TAboutBoxTest()
    {
        FOwner = ::CreateWindowExA(0, "STATIC", "Kivo test owner", WS_OVERLAPPEDWINDOW, 40, 40, 600,
            417, nullptr, nullptr, ::GetModuleHandleA(nullptr), nullptr);
        ::ShowWindow(FOwner, SW_SHOW);
        ::SetForegroundWindow(FOwner);
        FormAbout = &FForm;
    }
    ~TAboutBoxTest() override
    {
        FormAbout = nullptr;
        ::DestroyWindow(FOwner);
    }

    // Shows the box modally on this thread while script drives it from another; script starts
    // once the box is up. Should the script leave the box open, it is closed for it.
    void ShowModalDriven(const std::function<void()>& script)
    {
        const HANDLE scriptEnded = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
        std::thread driver([&] {
            // A click on an empty spot makes sure the box has the input, as the operator would
            // if another window had taken it.
            const bool shown
                = WaitUntil(FUi, [&] { return ::IsWindowVisible(FForm.Handle()) != FALSE; });
            if (shown)
                ClickAt(ClientPoint(100, 290), MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
            if (shown && WaitUntil(FUi, [&] { return ::GetForegroundWindow() == FForm.Handle(); }))
                script();
            else
                ADD_FAILURE() << "the box did not show or take the input";
            if (::IsWindowVisible(FForm.Handle()))
                ::PostMessageA(FForm.Handle(), WM_CLOSE, 0, 0);
            ::SetEvent(scriptEnded);
        });
        FForm.ShowModal(FOwner);
        // The script may still be reading the closed box through this thread's messages.
        while (::MsgWaitForMultipleObjects(1, &scriptEnded, FALSE, INFINITE, QS_ALLINPUT)
            == WAIT_OBJECT_0 + 1) {
            MSG message;
            while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
                ::DispatchMessageA(&message);
        }
        driver.join();
        ::CloseHandle(scriptEnded);
        EXPECT_FALSE(::IsWindowVisible(FForm.Handle()));
        EXPECT_TRUE(::IsWindowEnabled(FOwner));
    }

    POINT ClientPoint(int x, int y) const
    {
        POINT at { x, y };
        ::ClientToScreen(FForm.Handle(), &at);
        return at;
    }

    TWindowThread FUi;
    HWND FOwner;
    TFormAbout FForm;
};

TEST_F(TAboutBoxTest, HiddenUntilShownWithTheDesignedLayoutAndTexts)
{
    const HWND box = FForm.Handle();
    EXPECT_FALSE(::IsWindowVisible(box));
    EXPECT_EQ(Text(box), Design::Caption);
    RECT client;
    ::GetClientRect(box, &client);
    EXPECT_EQ(client.right, Design::ClientWidth);
    EXPECT_EQ(client.bottom, Design::ClientHeight);
    const LONG style = ::GetWindowLongA(box, GWL_STYLE);
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);
    EXPECT_NE(style & WS_SYSMENU, 0); // the close box
    EXPECT_NE(::SendMessageA(box, WM_GETICON, ICON_BIG, 0), 0); // the program's icon

    const struct
    {
        const char* Name;
        HWND Control;
        Design::TPlace Place;
    } places[] = {
        { "PanelSideBar", FForm.PanelSideBar, Design::PanelSideBar },
        { "BevelBottom", FForm.BevelBottom, Design::BevelBottom },
        { "ButtonOK", FForm.ButtonOK, Design::ButtonOK },
        { "MemoCredits", FForm.MemoCredits, Design::MemoCredits },
    };
    for (const auto& p : places) {
        SCOPED_TRACE(p.Name);
        const RECT r = InParent(p.Control);
        EXPECT_EQ(r.left, p.Place.Left);
        EXPECT_EQ(r.top, p.Place.Top);
        EXPECT_EQ(r.right - r.left, p.Place.Width);
        EXPECT_EQ(r.bottom - r.top, p.Place.Height);
    }
    // The picture fills the panel inside its edge.
    RECT panel, image;
    ::GetWindowRect(FForm.PanelSideBar, &panel);
    ::GetWindowRect(FForm.ImageSideBar, &image);
    EXPECT_EQ(image.left - panel.left, Design::ImageSideBar.Left);
    EXPECT_EQ(image.top - panel.top, Design::ImageSideBar.Top);
    EXPECT_EQ(image.right - image.left, Design::ImageSideBar.Width);
    EXPECT_EQ(image.bottom - image.top, Design::ImageSideBar.Height);

    // The texts' rows; the links share theirs, the web link ending at the column's right edge.
    const struct
    {
        const char* Name;
        HWND Control;
        LONG Left, Top;
    } rows[] = {
        { "LabelSoftwareName", FForm.LabelSoftwareName, 65, 10 },
        { "LabelVersion", FForm.LabelVersion, 65, 25 },
        { "LabelCopyright", FForm.LabelCopyright, 65, 40 },
        { "LabelEmail", FForm.LabelEmail.Handle(), 65, 55 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        const RECT r = InParent(row.Control);
        EXPECT_EQ(r.left, row.Left);
        EXPECT_EQ(r.top, row.Top);
    }
    const RECT web = InParent(FForm.LabelWeb.Handle());
    EXPECT_EQ(web.right, Design::TextRight);
    EXPECT_EQ(web.top, 55);
    EXPECT_LT(InParent(FForm.LabelEmail.Handle()).right, web.left);

    EXPECT_EQ(Text(FForm.ButtonOK), "OK");
    EXPECT_EQ(::GetDlgCtrlID(FForm.ButtonOK), IDOK);
    EXPECT_NE(::GetWindowLongA(FForm.MemoCredits, GWL_STYLE) & ES_READONLY, 0);
    std::string credits;
    for (const char* line : Design::CreditsWindows)
        credits += std::string(credits.empty() ? "" : "\r\n") + line;
    EXPECT_EQ(Text(FForm.MemoCredits), credits);
    EXPECT_EQ(FontShown(FForm.LabelSoftwareName).lfWeight, FW_BOLD);
    EXPECT_EQ(std::string(FontShown(FForm.LabelVersion).lfFaceName), "Tahoma");

    EXPECT_EQ(FForm.LabelWeb.Caption(), "web: example.com");
    EXPECT_EQ(FForm.LabelWeb.URL(), "http://example.com");
    EXPECT_EQ(FForm.LabelEmail.Caption(), "email: kivo@example.com");
    EXPECT_EQ(FForm.LabelEmail.URL(), "mailto:kivo@example.com");
    EXPECT_EQ(Text(FForm.LabelWeb.Handle()), FForm.LabelWeb.Caption());
}

// On a screen of more dots per inch the box is the design scaled, as the main window is: its
// size, the controls' places, the fonts and where the texts go.
TEST(AboutBox, AtOneAndAHalfTimesTheDotsPerInchEveryPlaceIsTheDesignsScaled)
{
    constexpr int Dpi = 144;
    const auto scaled = [](int pixels) { return ::MulDiv(pixels, Dpi, 96); };
    TFormAbout box(Dpi);
    RECT client;
    ::GetClientRect(box.Handle(), &client);
    EXPECT_EQ(client.right, scaled(Design::ClientWidth));
    EXPECT_EQ(client.bottom, scaled(Design::ClientHeight));
    const struct
    {
        const char* Name;
        HWND Control;
        Design::TPlace Place;
    } places[] = {
        { "PanelSideBar", box.PanelSideBar, Design::PanelSideBar },
        { "BevelBottom", box.BevelBottom, Design::BevelBottom },
        { "ButtonOK", box.ButtonOK, Design::ButtonOK },
    };
    for (const auto& p : places) {
        SCOPED_TRACE(p.Name);
        const RECT r = InParent(p.Control);
        EXPECT_EQ(r.left, scaled(p.Place.Left));
        EXPECT_EQ(r.top, scaled(p.Place.Top));
        EXPECT_EQ(r.right - r.left, scaled(p.Place.Width));
        EXPECT_EQ(r.bottom - r.top, scaled(p.Place.Height));
    }
    RECT image;
    ::GetClientRect(box.ImageSideBar, &image);
    EXPECT_EQ(image.right, scaled(Design::ImageSideBar.Width));
    EXPECT_EQ(image.bottom, scaled(Design::ImageSideBar.Height));
    EXPECT_EQ(FontShown(box.LabelVersion).lfHeight, -scaled(Design::FontPixels));
    // The rows are the design's: each label's top where its row begins, scaled.
    const RECT name = InParent(box.LabelSoftwareName);
    const RECT version = InParent(box.LabelVersion);
    EXPECT_EQ(name.left, scaled(Design::TextLeft));
    EXPECT_EQ(name.top, scaled(Design::LabelSoftwareName.Top));
    EXPECT_EQ(version.top, scaled(Design::LabelVersion.Top));
    EXPECT_EQ(InParent(box.LabelWeb.Handle()).right, scaled(Design::TextRight));
    EXPECT_EQ(InParent(box.MemoCredits).bottom, scaled(Design::CreditsBottom));
}

// Each show reads the resource again into the same box, and each way of closing it returns to
// the owner.
TEST_F(TAboutBoxTest, EachShowReadsTheResourceAndReturnEscOrOKCloses)
{
    const TResourceTexts resource = ResourceTexts();
    const struct
    {
        const char* Name;
        std::function<void()> Close;
    } closers[] = {
        { "Return", [] { PressKey(VK_RETURN); } },
        { "Esc", [] { PressKey(VK_ESCAPE); } },
        { "a click on OK",
            [&] { ClickAt(Centre(FForm.ButtonOK), MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP); } },
    };
    for (const auto& closer : closers) {
        SCOPED_TRACE(closer.Name);
        FForm.KlversioninfoAbout->SetFileName("C:\\nowhere.exe");
        FForm.KlversioninfoAbout->GetFileInfo();
        for (HWND label : { FForm.LabelSoftwareName, FForm.LabelVersion, FForm.LabelCopyright })
            ::SetWindowTextA(label, "stale");
        bool closed = false;
        ShowModalDriven([&] {
            FUi.Run([&] {
                EXPECT_EQ(Text(FForm.LabelSoftwareName), resource.SoftwareName);
                EXPECT_EQ(Text(FForm.LabelVersion), resource.Version);
                EXPECT_EQ(Text(FForm.LabelCopyright), resource.Copyright);
                EXPECT_FALSE(::IsWindowEnabled(FOwner));
                EXPECT_EQ(::GetWindow(FForm.Handle(), GW_OWNER), FOwner);
                EXPECT_EQ(::GetFocus(), FForm.ButtonOK);
            });
            closer.Close();
            closed = WaitUntil(FUi, [&] { return !::IsWindowVisible(FForm.Handle()); });
        });
        EXPECT_TRUE(closed);
    }
}

TEST_F(TAboutBoxTest, PointingAtALinkShowsTheHoverFontAndMovingOffRestoresTheLinkFont)
{
    ShowModalDriven([&] {
        const POINT empty = ClientPoint(100, 290); // below the separator, left of OK
        for (TURLLabel* link : { &FForm.LabelWeb, &FForm.LabelEmail }) {
            SCOPED_TRACE(link->Name());
            const HWND control = link->Handle();
            const LONG right = InParent(control).right;
            ASSERT_TRUE(PointAt(FUi, control, [&] { return FontShown(control).lfUnderline != 0; }));
            FUi.Run([&] {
                const LOGFONTA shown = FontShown(control);
                EXPECT_EQ(std::string(shown.lfFaceName), "Tahoma");
                EXPECT_EQ(shown.lfHeight, -11);
                EXPECT_EQ(link->LabelFont().Color(), 0xFF0000u);
                EXPECT_EQ(link->LabelFont().Size(), 8);
                if (link == &FForm.LabelWeb) {
                    EXPECT_EQ(InParent(control).right, right);
                }
            });

            MovePointer(empty);
            ASSERT_TRUE(WaitUntil(FUi, [&] { return FontShown(control).lfUnderline == 0; }));
            FUi.Run([&] {
                EXPECT_EQ(std::string(FontShown(control).lfFaceName), "MS Sans Serif");
                EXPECT_EQ(link->LabelFont().Color(), 0x000000u);
                EXPECT_EQ(link->LabelFont().Style(), 0);
                EXPECT_EQ(InParent(control).right, right);
            });
        }
        PressKey(VK_ESCAPE);
    });
}

TEST_F(TAboutBoxTest, APressOfAnyButtonOnALinkOpensItsAddressWithTheBoxAsOwner)
{
    std::vector<TOpened> opened; // written and read on the window thread only
    const auto previous = TURLLabel::SetUrlOpener([&](HWND owner, const std::string& url) {
        opened.push_back({ owner, url });
    });
    bool stillShown = false;
    ShowModalDriven([&] {
        const struct
        {
            TURLLabel& Link;
            DWORD Down, Up;
        } presses[] = {
            { FForm.LabelWeb, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP },
            { FForm.LabelEmail, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP },
            { FForm.LabelEmail, MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP },
        };
        for (const auto& press : presses)
            ClickAt(Centre(press.Link.Handle()), press.Down, press.Up);
        WaitUntil(FUi, [&] { return opened.size() >= 3; });
        stillShown = FUi.Get<bool>([&] { return ::IsWindowVisible(FForm.Handle()) != FALSE; });
        PressKey(VK_ESCAPE);
    });
    TURLLabel::SetUrlOpener(previous);
    const HWND box = FForm.Handle();
    EXPECT_EQ(opened,
        (std::vector<TOpened> { { box, "http://example.com" }, { box, "mailto:kivo@example.com" },
            { box, "mailto:kivo@example.com" } }));
    EXPECT_TRUE(stillShown);
}

} // namespace
