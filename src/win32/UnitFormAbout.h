// SPDX-License-Identifier: MIT
#pragma once

#include "win32/URLLabel.h"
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
// behaviour is the About rules'; this class shows them.
class TFormAbout final : private TFormAboutView
{
public:
    TFormAbout();
    ~TFormAbout();
    TFormAbout(const TFormAbout&) = delete;
    TFormAbout& operator=(const TFormAbout&) = delete;

    void ShowModal(HWND owner);
    HWND Handle() const { return FHandle; }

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
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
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

    HWND FHandle = nullptr;
    bool FModal = false;
    HWND FFocused = nullptr; // the control that takes the focus when the box is activated
    TGdiObject FFont;
    TGdiObject FBoldFont;
    TGdiObject FFittedFonts[3]; // of the version labels, when their texts had to shrink
    TGdiObject FSideBarPicture;
    TFormAboutRules FRules { *this };
};

extern TFormAbout* FormAbout;
