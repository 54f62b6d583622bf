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

!include FileFunc.nsh

; Notes the folder on the stack and each of its parents that does not exist yet, innermost first, as the
; values CreatedFolder<n> of the uninstall key, after those an earlier install noted: the folders this
; install is about to create (an install folder given with /D= may lie in folders that are not there).
Function NoteMissingFolders
  Exch $0
  Push $1
  ReadRegDWORD $1 HKLM "${UNINSTALL_KEY}" "CreatedFolders"
  IntOp $1 $1 + 0
  next:
    StrCmp $0 "" done
    IfFileExists "$0\*.*" done
    WriteRegStr HKLM "${UNINSTALL_KEY}" "CreatedFolder$1" "$0"
    IntOp $1 $1 + 1
    ${GetParent} "$0" $0
    Goto next
  done:
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "CreatedFolders" $1
  Pop $1
  Pop $0
FunctionEnd

; Removes the folders the installs noted, each only when it is empty. Each install's folders come
; innermost first; a second pass takes a folder that a later install's folder kept.
Function un.RemoveCreatedFolders
  Push $0
  Push $1
  Push $2
  ReadRegDWORD $1 HKLM "${UNINSTALL_KEY}" "CreatedFolders"
  IntOp $1 $1 + 0
  StrCpy $2 0
  next:
    IntCmp $2 $1 done 0 done
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "CreatedFolder$2"
    StrCmp $0 "" +2
    RMDir "$0"
    IntOp $2 $2 + 1
    Goto next
  done:
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

Section "ZARN" SecMain
  SectionIn RO

  ; The folders that are not there yet are noted first, so that the uninstaller removes them and no others.
  Push "$INSTDIR"
  Call NoteMissingFolders
  Push "${VST3_DIR}"
  Call NoteMissingFolders
  Push "${CLAP_DIR}"
  Call NoteMissingFolders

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

  ; Exactly the files the installer placed, then their folders; then the folders the install created (the
  ; install folder, its parents, the common plug-in folders) when they are empty. A folder that holds
  ; anything else stays, and so does every folder that was there before.
  !include "${LISTS}/uninstall.nsh"
  Delete "$INSTDIR\Uninstall.exe"
  Call un.RemoveCreatedFolders
  Call un.RemoveCreatedFolders

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
