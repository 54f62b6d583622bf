; The Windows installer of ZARN, built by scripts/package-windows with Debian's makensis:
;   makensis -DVERSION=<version> -DSTAGE=<folder> -DLISTS=<folder> -DOUTFILE=<setup.exe> zarn.nsi
; STAGE is the unpacked zip's folder: ZARN.vst3 (the bundle), ZARN.clap, ZARN.exe, LICENSE.txt and the notices.
; LISTS holds install.nsh and uninstall.nsh, the lists of those files that file_lists.py writes.
; A 64-bit installer for a 64-bit instrument: it runs on 64-bit Windows only and sees the 64-bit folders and
; registry without redirection. Install and uninstall both take /S (silent).

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!ifdef VERSION & STAGE & LISTS & OUTFILE
!else
  !error "VERSION, STAGE, LISTS and OUTFILE are given with -D by scripts/package-windows"
!endif

!define PRODUCT "ZARN"
!define PUBLISHER "Veltrix"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZARN"
!define VST3_DIR "$COMMONFILES64\VST3"
!define CLAP_DIR "$COMMONFILES64\CLAP"
!define START_LINK "$SMPROGRAMS\ZARN.lnk"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "GPL-3.0-or-later"

!include MUI2.nsh
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\ZARN.exe"
!define MUI_FINISHPAGE_RUN_NOTCHECKED
!define MUI_FINISHPAGE_RUN_TEXT "Start the ${PRODUCT} app"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "ZARN" SecMain
  SectionIn RO

  ; The plug-ins go where every host looks for them. A bundle left by an earlier version goes first, so that
  ; no file of it stays behind.
  RMDir /r "${VST3_DIR}\ZARN.vst3"
  !include "${LISTS}/install.nsh"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateShortcut "${START_LINK}" "$INSTDIR\ZARN.exe"

  ; The "Apps and features" entry. EstimatedSize is in KiB: the section's files as counted at build time.
  SectionGetSize ${SecMain} $0
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ZARN.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "${START_LINK}"

  ; Exactly the files the installer placed, then their folders; a folder that holds anything else stays,
  ; and so do the common plug-in folders while other plug-ins are in them.
  !include "${LISTS}/uninstall.nsh"
  RMDir "${VST3_DIR}"
  RMDir "${CLAP_DIR}"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
