; The Mavlin installer for Windows (NSIS 3, 64-bit Unicode stub). Built by
; cmake/WindowsInstaller.cmake with makensis:
;
;   makensis -DVERSION=0.1.0 -DSTAGE=<folder with mavlin.exe, deno.exe, preload.ts>
;            -DICON=<icon.ico> -DOUTFILE=<setup.exe> [-DCOMPRESSOR=zlib] installer.nsi
;
; Installs the three files into one folder, by default $LOCALAPPDATA\Programs\Mavlin (for the
; current user; no administrator rights), adds a Start-menu entry and an uninstaller registered
; under the user's Uninstall key. Switches (the updater passes "/P /R /UPDATE /ARGS ..."):
;
;   /S       silent: no window at all (NSIS's own switch)
;   /P       passive: the progress page only, no questions, closes itself when done
;   /R       start Mavlin again when done
;   /UPDATE  update an existing install: its folder (from the Uninstall key), no new Start-menu
;            entry; files other than the installed ones (user data) are left alone
;   /ARGS    everything after it is passed to the restarted Mavlin, exactly as written
;   /D=dir   the folder to install into (NSIS's own switch; last, without quotes)
;
; Switches are only looked for before /ARGS. The uninstaller removes what the installer wrote
; (the three files, itself, the Start-menu entry, the Uninstall key, the folder when empty); it
; takes /S as well.

Unicode true
Target amd64-unicode
ManifestSupportedOS all
RequestExecutionLevel user

!ifndef VERSION | STAGE | OUTFILE | ICON
  !error "define VERSION, STAGE and OUTFILE (see the top of this file)"
!endif
!ifndef COMPRESSOR
  !define COMPRESSOR "/SOLID lzma"
!endif
SetCompressor ${COMPRESSOR}

!define PRODUCT "Mavlin"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "StrFunc.nsh"
${StrStr}

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; A later install goes where the earlier one went (unless /D= says otherwise).
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails nevershow
ShowUninstDetails nevershow
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) The Mavlin developers"

Var Passive
Var Restart
Var Update
Var Args

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Splits the command line at the first /ARGS token: the switches before it, the arguments for
; the restarted program after it (one space after /ARGS is the separator).
Function ReadSwitches
  ${GetParameters} $0
  StrLen $1 $0
  StrCpy $2 0
  StrCpy $R0 $0   ; switches
  StrCpy $Args ""
  ${DoWhile} $2 < $1
    StrCpy $3 $0 5 $2
    ${If} $3 == "/ARGS"
      StrCpy $4 " "
      ${If} $2 > 0
        IntOp $5 $2 - 1
        StrCpy $4 $0 1 $5
      ${EndIf}
      IntOp $5 $2 + 5
      StrCpy $6 $0 1 $5
      ${If} $6 == ""
        StrCpy $6 " "
      ${EndIf}
      ${If} $4 == " "
      ${AndIf} $6 == " "
        ${If} $2 > 0
          StrCpy $R0 $0 $2
        ${Else}
          StrCpy $R0 ""
        ${EndIf}
        IntOp $5 $5 + 1
        StrCpy $Args $0 "" $5
        ${Break}
      ${EndIf}
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
  StrCpy $R0 " $R0 "
  StrCpy $Passive 0
  StrCpy $Restart 0
  StrCpy $Update 0
  ${StrStr} $3 $R0 " /P "
  ${If} $3 != ""
    StrCpy $Passive 1
  ${EndIf}
  ${StrStr} $3 $R0 " /R "
  ${If} $3 != ""
    StrCpy $Restart 1
  ${EndIf}
  ${StrStr} $3 $R0 " /UPDATE "
  ${If} $3 != ""
    StrCpy $Update 1
  ${EndIf}
FunctionEnd

Function .onInit
  SetShellVarContext current
  Call ReadSwitches
  ${If} $Passive == 1
    SetAutoClose true
  ${EndIf}
FunctionEnd

Function SkipWhenPassive
  ${If} $Passive == 1
    Abort
  ${EndIf}
FunctionEnd

; A program that is still running (the app that started this update, or a script's Deno) cannot
; be overwritten, but it can be renamed: its new copy then goes in beside it, and the old file
; is deleted by the next install or the uninstaller.
!macro FreeFile NAME
  Delete "$INSTDIR\${NAME}"
  ${If} ${FileExists} "$INSTDIR\${NAME}"
    Delete "$INSTDIR\${NAME}.old"
    Rename "$INSTDIR\${NAME}" "$INSTDIR\${NAME}.old"
  ${EndIf}
!macroend

Section "Mavlin"
  SetOutPath "$INSTDIR"
  Delete "$INSTDIR\mavlin.exe.old"
  Delete "$INSTDIR\deno.exe.old"
  !insertmacro FreeFile "mavlin.exe"
  !insertmacro FreeFile "deno.exe"
  File "${STAGE}\mavlin.exe"
  File "${STAGE}\deno.exe"
  File "${STAGE}\preload.ts"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\mavlin.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  ${If} $Update != 1
    CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\mavlin.exe"
  ${EndIf}
SectionEnd

Function .onInstSuccess
  ${If} $Restart == 1
    Exec '"$INSTDIR\mavlin.exe" $Args'
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Uninstall"
  Delete "$INSTDIR\mavlin.exe"
  Delete "$INSTDIR\mavlin.exe.old"
  Delete "$INSTDIR\deno.exe"
  Delete "$INSTDIR\deno.exe.old"
  Delete "$INSTDIR\preload.ts"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: anything else in it is not ours.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
