; Tessivar's Windows installer. Made by the Windows build (dist/windows/WindowsPackages.cmake):
;   makensis -DVERSION=3.4 -DVERSION_QUAD=3.4.0.0 -DPROGRAM_FOLDER=... -DFILE_LISTS=...
;            -DICON=tessivar.ico -DOUTFILE=Tessivar-3.4-setup.exe installer.nsi
; A per-user install that needs no administrator: the program goes to
; %LOCALAPPDATA%\Programs\Tessivar, with a Start-menu entry and an entry under Windows' installed
; apps. /S installs or uninstalls silently; /D=folder (last on the command line) sets the folder.
; Uninstalling removes what was installed and nothing else: the user's settings, state file and
; log (in %APPDATA%\Tessivar) and their backups stay.

; A 64-bit installer for a 64-bit program: it also runs where Windows (or Wine) has no 32-bit
; layer.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define PRODUCT "Tessivar"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessivar"
!define SETTINGS_KEY "Software\Tessivar"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${SETTINGS_KEY}" "InstallDir"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=0 "CompanyName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PRODUCT}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
; The finish page offers to start the window as the Start menu does.
!define MUI_FINISHPAGE_RUN "$INSTDIR\tessivar.exe"
!define MUI_FINISHPAGE_RUN_PARAMETERS "--from-menu"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the one used when Windows speaks neither.
!insertmacro MUI_LANGUAGE "Italian"
!insertmacro MUI_LANGUAGE "English"

Section "Tessivar"
    SetShellVarContext current
    !include "${FILE_LISTS}/install.nsh"
    WriteUninstaller "$INSTDIR\Uninstall.exe"
    ; Started from the Start menu, the window keeps its files in %APPDATA%\Tessivar.
    CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\tessivar.exe" "--from-menu" \
        "$INSTDIR\tessivar.exe" 0 SW_SHOWNORMAL "" "${PRODUCT} ${VERSION}"

    WriteRegStr HKCU "${SETTINGS_KEY}" "InstallDir" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tessivar.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "Uninstall"
    SetShellVarContext current
    !include "${FILE_LISTS}/uninstall.nsh"
    Delete "$INSTDIR\Uninstall.exe"
    ; Only when empty: a file the user put there keeps the folder.
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    DeleteRegKey HKCU "${SETTINGS_KEY}"
SectionEnd
