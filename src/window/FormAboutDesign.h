// SPDX-License-Identifier: MIT
#pragma once

#include "window/CustomFont.h"

#include <algorithm>
#include <cstdint>
#include <string>

// The About box as designed: its texts, its places and sizes in pixels at 96 dots per inch and
// its links' fonts, shared by both faces; its side-bar picture is in window/Pictures.h. The
// version texts are not here: every show reads them from the program's own version resource.
namespace FormAboutDesign {

inline constexpr char Caption[] = "About";
inline constexpr int ClientWidth = 322;
inline constexpr int ClientHeight = 310;
inline constexpr char FontName[] = "Tahoma";
inline constexpr int FontPixels = 11; // height -11: 8 points at 96 pixels per inch

struct TPlace
{
    int Left, Top, Width, Height;
};

// Labels size themselves to their texts; their widths here are those of the design-time texts.
inline constexpr TPlace PanelSideBar { 10, 10, 50, 246 };
inline constexpr TPlace ImageSideBar { 1, 1, 48, 244 }; // inside the panel
inline constexpr TPlace LabelSoftwareName { 65, 10, 102, 13 };
inline constexpr TPlace LabelVersion { 65, 25, 36, 13 };
inline constexpr TPlace LabelCopyright { 65, 40, 162, 13 };
inline constexpr TPlace LabelEmail { 65, 55, 109, 13 };
inline constexpr TPlace LabelWeb { 218, 55, 94, 13 }; // right-justified: its right edge stays
inline constexpr TPlace MemoCredits { 65, 75, 246, 181 };
inline constexpr TPlace BevelBottom { 10, 255, 301, 15 };
inline constexpr TPlace ButtonOK { 240, 275, 71, 26 };

inline constexpr char OKCaption[] = "OK";
inline constexpr char SoftwareNameDesignText[] = "Kivo Admin Client";
inline constexpr char CopyrightDesignText[] = "Copyright notice";
// Stands for the file the reader was pointed at when the box was designed; every show points it
// back at the running program.
inline constexpr char DesignTimeFileName[] = "C:\\Projects\\KivoAdmin\\KivoAdmin.exe";

// What each show reads from the version resource, and how the version label says it.
inline constexpr char SoftwareNameValue[] = "FileDescription";
inline constexpr char VersionValue[] = "FileVersion";
inline constexpr char CopyrightValue[] = "LegalCopyright";
inline constexpr char VersionPrefix[] = "Version: ";

inline constexpr char MailAddress[] = "kivo@example.com";
inline constexpr char WebAddress[] = "example.com";
inline std::string EmailCaption()
{
    return std::string("email: ") + MailAddress;
}
inline std::string EmailURL()
{
    return std::string("mailto:") + MailAddress;
}
inline std::string WebCaption()
{
    return std::string("web: ") + WebAddress;
}
inline std::string WebURL()
{
    return std::string("http://") + WebAddress;
}

// Font attributes of a link as the label keeps them: colour as 0x00BBGGRR, a negative height
// in pixels, size in points.
struct TLinkFont
{
    uint8_t CharSet;
    uint32_t Color;
    int32_t Height;
    const char* Name;
    int32_t Size;
    bool Underline;
};
inline constexpr TLinkFont LinkFont { 1, 0x000000, -11, "MS Sans Serif", 8, false };
inline constexpr TLinkFont HoverFont { 1, 0xFF0000, -11, "Tahoma", 8, true };

// Gives a label's font (or a font record) the attributes of a link font, in the order a label
// applies them.
template <class TFont> void SetLinkFont(TFont& font, const TLinkFont& design)
{
    font.SetCharSet(design.CharSet);
    font.SetColor(design.Color);
    font.SetHeight(design.Height);
    font.SetName(design.Name);
    font.SetPitch(TFontPitch::fpDefault);
    font.SetSize(design.Size);
    font.SetStyle(design.Underline ? fsUnderline : 0);
}
// Caption and address of a new label, before the box sets its own.
inline constexpr char DefaultURL[] = "http://www.example.com/";

// The credit box: what each face is built with, under one heading.
inline constexpr const char* CreditsQt[] = {
    "Component libraries used include :",
    "",
    "Qt 6 - application framework and widgets",
    "https://www.qt.io/",
    "",
    "libsecret - Secret Service client library",
    "https://wiki.gnome.org/Projects/Libsecret",
};
inline constexpr const char* CreditsWindows[] = {
    "Component libraries used include :",
    "",
    "Windows Common Controls 6 - visual styles",
    "https://learn.microsoft.com/windows/win32/controls/",
    "",
    "Windows Sockets 2 - network connections",
    "https://learn.microsoft.com/windows/win32/winsock/",
};

// Where the texts go once each has its size: the column right of the side bar, one row per
// label at least RowPitch apart, the links sharing a row while both fit (in their own font and
// in the hover font), otherwise the web link takes the next row and the credits give up room.
inline constexpr int TextLeft = 65;
inline constexpr int TextRight = 312;
inline constexpr int RowPitch = 15;
inline constexpr int LinksToCredits = 20;
inline constexpr int CreditsBottom = 256;
inline constexpr int LinkGap = 6; // least room between the two links in one row

struct TTextPlaces
{
    int LabelTops[3]; // software name, version, copyright
    int EmailTop;
    int WebTop;
    int CreditsTop;
    int CreditsHeight;
};

// labelHeights: of the three version labels; the links' sizes are the larger of their two fonts.
inline TTextPlaces PlaceTexts(
    const int (&labelHeights)[3], int emailWidth, int emailHeight, int webWidth, int webHeight)
{
    TTextPlaces places {};
    int top = LabelSoftwareName.Top;
    for (int i = 0; i < 3; ++i) {
        places.LabelTops[i] = top;
        top += std::max(RowPitch, labelHeights[i]);
    }
    places.EmailTop = top;
    if (emailWidth + LinkGap + webWidth > TextRight - TextLeft)
        top += std::max(RowPitch, emailHeight);
    places.WebTop = top;
    places.CreditsTop = top + std::max(LinksToCredits, std::max(emailHeight, webHeight) + 2);
    places.CreditsHeight = CreditsBottom - places.CreditsTop;
    return places;
}

} // namespace FormAboutDesign
