; SPDX-License-Identifier: MIT
; The Windows installer, for one user and without administrator rights: the programs under
; %LOCALAPPDATA%\Programs\<NAME>, the window in the user's Start menu, an uninstaller registered
; under HKCU. The operator's settings (HKCU\Software\Kivo) are the window's, not the
; installation's: the uninstaller leaves them for the next install. Built by
; cmake/WindowsInstaller.cmake, which gives every value below:
;   makensis -DNAME= -DVERSION= -DPUBLISHER= -DCOPYRIGHT= -DHOMEPAGE= -DICON= -DTARGET=
;            -DCLI= [-DWINDOW=] -DOUTFILE= KivoAdmin.nsi
; TARGET is the programs' own: a 64-bit installer (amd64-unicode) for the 64-bit programs runs
; where they do (and under wine64 alone); a 32-bit one (x86-unicode) for the 32-bit programs runs
; on any Windows.
Target ${TARGET}
RequestExecutionLevel user
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${NAME}"

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${NAME}"
; A reinstall goes where the last one went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${NAME}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${NAME} ${VERSION} Setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${COPYRIGHT}"

!include "MUI2.nsh"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "/oname=kivoadmin-cli.exe" "${CLI}"
!ifdef WINDOW
  File "/oname=KivoAdmin.exe" "${WINDOW}"
  CreateShortCut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\KivoAdmin.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\KivoAdmin.exe"
!endif
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${HOMEPAGE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${NAME}.lnk"
  Delete "$INSTDIR\KivoAdmin.exe"
  Delete "$INSTDIR\kivoadmin-cli.exe"
  Delete "$INSTDIR\Uninstall.exe"
  ; Only when empty: whatever the operator put there stays.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
