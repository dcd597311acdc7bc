// SPDX-License-Identifier: MIT
#pragma once

#include "win32/FormParts.h"
#include "win32/ModalLoop.h"
#include "win32/URLLabel.h"
#include "win32/WindowBase.h"
#include "window/FormAboutRules.h"

#include <memory>
#include <string>
#include <windows.h>

// The About box on the system's own controls: the program's description, version and legal
// notice as its own version resource gives them, read again each time the box is shown, links
// to the maker and the credits. The shell creates it once at start, hidden; closing hides it.
//
// Use: FormAbout->ShowModal(ownerWindow) from the About action. It returns when the operator
// closes the box (OK, Return, Esc or the close box); the owner is disabled meanwhile. A quit
// message that arrives while it is open ends it and is posted again for the caller's loop. Its
// places and fonts are the design's scaled to the screen's dots per inch. Its behaviour is the
// About rules'; this class shows them.
class TFormAbout final : public TWindowBase<TFormAbout>, private TFormAboutView
{
public:
    static constexpr wchar_t ClassName[] = L"KivoFormAbout";

    // At the screen's dots per inch unless told.
    explicit TFormAbout(int dpi = ScreenDpi());
    ~TFormAbout();
    TFormAbout(const TFormAbout&) = delete;
    TFormAbout& operator=(const TFormAbout&) = delete;

    void ShowModal(HWND owner);

    // Fills the three version labels from the running program's version resource; each
    // ShowModal runs it.
    void FormShow();

    HWND LabelSoftwareName = nullptr;
    HWND BevelBottom = nullptr;
    HWND LabelVersion = nullptr;
    HWND LabelCopyright = nullptr;
    TURLLabel LabelWeb;
    HWND PanelSideBar = nullptr;
    HWND ImageSideBar = nullptr;
    HWND ButtonOK = nullptr;
    HWND MemoCredits = nullptr;
    TKLVersionInfo* KlversioninfoAbout = nullptr; // the rules' version reader
    TURLLabel LabelEmail;

private:
    friend class TWindowBase<TFormAbout>;
    static void DescribeClass(WNDCLASSEXW& windowClass);
    LRESULT WindowMessage(UINT message, WPARAM wParam, LPARAM lParam);
    int Scaled(int designPixels) const;
    int Unscaled(int pixels) const;
    HWND MakeControl(HWND parent, const wchar_t* className, const std::string& text, DWORD style,
        DWORD exStyle, const FormAboutDesign::TPlace& place, int id = 0) const;
    HWND MakeLabel(const FormAboutDesign::TPlace& place, const char* text) const;
    void SetUpLink(TURLLabel& label, const char* name, const FormAboutDesign::TPlace& place,
        bool rightJustified, const std::string& caption, const std::string& url);
    void CreateControls();
    void FitLabelWidth(int index, HWND label);

    // The view of the rules.
    void ShowVersionTexts(const std::string& softwareName, const std::string& version,
        const std::string& copyright) override;
    TAboutTextSizes FitTexts() override;
    void PlaceTexts(const FormAboutDesign::TTextPlaces& places) override;

    struct TGdiDeleter
    {
        void operator()(void* object) const { ::DeleteObject(static_cast<HGDIOBJ>(object)); }
    };
    using TGdiObject = std::unique_ptr<void, TGdiDeleter>;

    int FDpi = 96;
    TModalLoop FModal;
    TGdiObject FFont;
    TGdiObject FBoldFont;
    TGdiObject FFittedFonts[3]; // of the version labels, when their texts had to shrink
    TGdiObject FSideBarPicture;
    TFormAboutRules FRules { *this };
};

extern TFormAbout* FormAbout;
