// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>

// The operator's window as designed: its texts and its sizes in pixels at 96 dots per inch,
// shared by both faces.
namespace FormMainDesign {

inline constexpr char ProgramName[] = "KivoAdmin"; // its file, its command line, its record
inline constexpr char ApplicationTitle[] = "Kivo Client Software"; // caption of the error box
// The longest the window waits, hidden, for the start-up read of the settings before it opens
// anyway (a keyring's unlock prompt, a service that hangs); the window thread goes on meanwhile.
inline constexpr std::chrono::milliseconds StartReadWait { 1000 };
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
inline constexpr char RefreshCaption[] = "Refresh";
inline constexpr char RefreshHint[] = "Fetch the stream list again";
inline constexpr char RefreshMenuCaption[] = "&Refresh";
inline constexpr int AutoRefreshSeconds = 30;
// The log pane keeps this many of the latest lines (automatic Refresh adds lines all day); the
// change record keeps every change for good. Older lines go this many at a time.
inline constexpr std::size_t LogLinesKept = 10000;
inline constexpr std::size_t LogLinesDroppedAtOnce = 1000;
inline constexpr char AutoRefreshCaption[] = "Refresh every &30 seconds";
inline constexpr char SetShownCaption[] = "Set availability of the shown streams";
inline constexpr char SetShownAvailableCaption[] = "Yes...";
inline constexpr char SetShownUnavailableCaption[] = "No...";
inline constexpr char CancelChangesCaption[] = "Cancel";
inline constexpr char FilterLabel[] = "Filter:";
inline constexpr char FilterHint[] = "Part of a stream's name (Ctrl+F)";
inline constexpr char FilterAccessibleName[] = "Filter streams by name";
// The filter's row above the table: its height, and the filter edit's width.
inline constexpr int FilterBarHeight = 25;
inline constexpr int FilterWidth = 236;
// After a Refresh, an Available cell that differs from the value set here shows both: "No"
// then this, then "Yes" and the closing bracket.
inline constexpr char ContradictedMark[] = " (set ";
inline constexpr char ContradictedMarkEnd[] = ")";
// The host field's drop-down of recent hosts, and forgetting one.
inline constexpr char RecentHostsHint[] = "Hosts connected to before (Alt+Down)";
inline constexpr char ForgetHostCaption[] = "&Forget This Host...";
inline constexpr char HistoryMenuCaption[] = "&History...";
inline constexpr char HistoryCaption[] = "History";
inline constexpr char ExportCaption[] = "&Export CSV...";
inline constexpr char CloseCaption[] = "Close";
inline constexpr char ExportFileName[] = "kivo-history.csv";
// The one kind of file the export offers, and its pattern.
inline constexpr char ExportFilter[] = "CSV files (*.csv)";
inline constexpr char ExportPattern[] = "*.csv";
// The History window's count beside its filter: "k of N entries".
inline constexpr char HistoryReading[] = "Reading the record...";
inline constexpr char HistoryCountOf[] = " of ";
inline constexpr char HistoryCountEntry[] = " entry";
inline constexpr char HistoryCountEntries[] = " entries";
inline constexpr int HistoryWidth = 760;
inline constexpr int HistoryHeight = 420;
inline constexpr char StreamColumn[] = "Stream";
inline constexpr char ViewersColumn[] = "Viewers";
inline constexpr char AvailableColumn[] = "Available";

} // namespace FormMainDesign
