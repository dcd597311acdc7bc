// SPDX-License-Identifier: MIT
#pragma once

// The operator's window as designed: its texts and its sizes in pixels at 96 dots per inch,
// shared by both faces.
namespace FormMainDesign {

inline constexpr char ApplicationTitle[] = "Kivo Client Software"; // caption of the error box
inline constexpr char Caption[] = "Kivo Admin";
inline constexpr char FontName[] = "Tahoma";
inline constexpr int FontPoints = 8;

inline constexpr int OuterWidth = 600;
inline constexpr int OuterHeight = 417;
inline constexpr int ClientWidth = 592;
inline constexpr int ClientHeight = 363;
inline constexpr int BandHeight = 26;
inline constexpr int BandMinHeight = 22;
inline constexpr int HostWidth = 236;
inline constexpr int PasswordWidth = 121;
inline constexpr int SeparatorWidth = 8;
inline constexpr int ButtonWidth = 79;
inline constexpr int MemoHeight = 89;
inline constexpr int NumberColumnWidth = 100;
inline constexpr int PictureSize = 16;
// Where a face places the band's controls itself: an edit's height, and the gap between a
// button's edge, its picture and its caption.
inline constexpr int EditHeight = 21;
inline constexpr int PictureGap = 4;

inline constexpr char HostHint[] = "Enter Host IP";
inline constexpr char PasswordHint[] = "Enter Password";
inline constexpr char ConnectCaption[] = "Connect";
inline constexpr char ConnectHint[] = "Connect to Kivo Server";
inline constexpr char DisconnectCaption[] = "Disconnect";
inline constexpr char DisconnectHint[] = "Disconnect from Kivo Server";
inline constexpr char AvailableCaption[] = "Available";
inline constexpr char ExitCaption[] = "E&xit";
inline constexpr char AboutCaption[] = "&About";
inline constexpr char FileMenuCaption[] = "&File";
inline constexpr char HelpMenuCaption[] = "&Help";
inline constexpr char StreamColumn[] = "Stream";
inline constexpr char ViewersColumn[] = "Viewers";
inline constexpr char AvailableColumn[] = "Available";

} // namespace FormMainDesign
