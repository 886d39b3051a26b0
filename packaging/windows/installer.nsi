; Per-user installer of Tarnwick: no administrator rights, installs under the user's local Programs folder,
; a Start-menu shortcut, an entry in the user's Add/Remove Programs list, and a silent mode (/S).
;
; makensis -DIDENTITY=<identity.nsh> -DPROGRAM=<tarnwick.exe> -DICON=<icon.ico> -DOUTFILE=<setup.exe> installer.nsi
;
; identity.nsh (configured by CMake from packaging/windows/identity.nsh.in) defines PRODUCT, PUBLISHER,
; IDENTIFIER, DESCRIPTION, VERSION and RUNTIME_DOWNLOAD (the WebView2 Runtime's download page).

!ifndef IDENTITY | PROGRAM | ICON | OUTFILE
  !error "define IDENTITY, PROGRAM, ICON and OUTFILE"
!endif
!include "${IDENTITY}"
!define EXE "tarnwick.exe"
!define UNINSTALLER "uninstall.exe"
; The copy of the uninstaller that the registered quiet command runs from the temporary folder.
!define QUIET_COPY "${IDENTIFIER}-uninstall.exe"
; The single-instance guard holds this mutex for as long as the program runs.
!define RUNNING_MUTEX "${IDENTIFIER}-sim"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
; Exit code of a silent run that found Tarnwick running and changed nothing.
!define EXIT_RUNNING 3
; Exit code of a run that found no WebView2 Runtime and changed nothing.
!define EXIT_NO_RUNTIME 4
; An installed channel's version as its updater registers it (per machine in the 32-bit view).
!define RUNTIME_CLIENTS "Microsoft\EdgeUpdate\Clients"
!define RUNTIME_LIBRARY "EBWebView\x64\EmbeddedBrowserWebView.dll"
; Where the loader reads its override of the runtime's folder, after the variable WEBVIEW2_BROWSER_EXECUTABLE_FOLDER.
!define RUNTIME_FOLDER_POLICY "Software\Policies\Microsoft\Edge\WebView2\BrowserExecutableFolder"

; The program is 64-bit, and so is the installer, which also keeps it in the 64-bit registry view.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel user

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" ""

!include "MUI2.nsh"
!include "LogicLib.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Replacing or removing the program while it runs would leave it half-replaced, so both directions wait
; for the user to close it (interactive) or change nothing and fail (silent).
!macro REQUIRE_NOT_RUNNING
  ${Do}
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MUTEX}") p .r0'
    ${If} $0 P= 0
      ${Break}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r0)'
    ${If} ${Silent}
      SetErrorLevel ${EXIT_RUNNING}
      Quit
    ${EndIf}
    ${If} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} is running. Close ${PRODUCT}, then click Retry." /SD IDCANCEL IDCANCEL`
      SetErrorLevel ${EXIT_RUNNING}
      Quit
    ${EndIf}
  ${Loop}
!macroend

; As the program finds it (docs/ARCHITECTURE.md): a channel's registered version (not empty, not 0.0.0.0)
; whose folder holds the runtime's library, per machine and per user. $0 is 1 when found.
!macro RUNTIME_AT CLIENT CHANNEL_FOLDER
  ${If} $0 != 1
    SetRegView 32
    ReadRegStr $1 HKLM "SOFTWARE\${RUNTIME_CLIENTS}\${CLIENT}" "pv"
    ${If} $1 != ""
    ${AndIf} $1 != "0.0.0.0"
    ${AndIf} ${FileExists} "$PROGRAMFILES32\Microsoft\${CHANNEL_FOLDER}\Application\$1\${RUNTIME_LIBRARY}"
      StrCpy $0 1
    ${EndIf}
    SetRegView 64
  ${EndIf}
  ${If} $0 != 1
    ReadRegStr $1 HKCU "Software\${RUNTIME_CLIENTS}\${CLIENT}" "pv"
    ${If} $1 != ""
    ${AndIf} $1 != "0.0.0.0"
    ${AndIf} ${FileExists} "$LOCALAPPDATA\Microsoft\${CHANNEL_FOLDER}\Application\$1\${RUNTIME_LIBRARY}"
      StrCpy $0 1
    ${EndIf}
  ${EndIf}
!macroend

; The runtime's folder an override names, into $2 ("" for none): the variable, then the policy per machine,
; then per user, each the value for the program, else for every program ("*").
!macro RUNTIME_POLICY ROOT NAME
  ${If} $2 == ""
    ReadRegStr $2 ${ROOT} "${RUNTIME_FOLDER_POLICY}" "${NAME}"
  ${EndIf}
!macroend

Function RuntimeFolderOverride
  ReadEnvStr $2 "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"
  SetRegView 64
  !insertmacro RUNTIME_POLICY HKLM "${EXE}"
  !insertmacro RUNTIME_POLICY HKLM "*"
  !insertmacro RUNTIME_POLICY HKCU "${EXE}"
  !insertmacro RUNTIME_POLICY HKCU "*"
  ; A relative folder is the program's folder's.
  ${If} $2 != ""
    StrCpy $3 $2 2 1
    StrCpy $4 $2 2
    ${If} $3 != ":\"
    ${AndIf} $4 != "\\"
      StrCpy $2 "$INSTDIR\$2"
    ${EndIf}
  ${EndIf}
FunctionEnd

Function RequireRuntime
  StrCpy $0 0
  Call RuntimeFolderOverride
  ${If} $2 != ""
    ; The folder an override names is the only runtime there is.
    ${If} ${FileExists} "$2\${RUNTIME_LIBRARY}"
      StrCpy $0 1
    ${EndIf}
  ${Else}
    !insertmacro RUNTIME_AT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}" "EdgeWebView"
    !insertmacro RUNTIME_AT "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}" "Edge Beta"
    !insertmacro RUNTIME_AT "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}" "Edge Dev"
    !insertmacro RUNTIME_AT "{65C35B14-6C1D-4122-AC46-7148CC9D6497}" "Edge SxS"
  ${EndIf}
  ${If} $0 != 1
    ; Yes opens the page in the default browser the way the program opens links; either way nothing is installed.
    ${If} ${Cmd} `MessageBox MB_YESNO|MB_ICONSTOP "${PRODUCT} needs the Microsoft Edge WebView2 Runtime, which is not installed.$\r$\n$\r$\nOpen Microsoft's download page for it now? Install the runtime, then run this setup again." /SD IDNO IDYES`
      Exec '"$SYSDIR\rundll32.exe" url.dll,FileProtocolHandler ${RUNTIME_DOWNLOAD}'
    ${EndIf}
    SetErrorLevel ${EXIT_NO_RUNTIME}
    Quit
  ${EndIf}
FunctionEnd

Function .onInit
  SetShellVarContext current
  Call RequireRuntime
  !insertmacro REQUIRE_NOT_RUNNING
FunctionEnd

Section "Install"
  SetShellVarContext current
  ; Checked again: the program may have been started while the pages were shown.
  !insertmacro REQUIRE_NOT_RUNNING

  SetOutPath "$INSTDIR"
  ; The new program goes in beside the old one and takes its name in one step, so a failure leaves the
  ; old one whole.
  SetOverwrite on
  ClearErrors
  File "/oname=${EXE}.new" "${PROGRAM}"
  ${IfNot} ${Errors}
    ; MOVEFILE_REPLACE_EXISTING
    System::Call 'kernel32::MoveFileExW(w "$INSTDIR\${EXE}.new", w "$INSTDIR\${EXE}", i 1) i .r0'
    ${If} $0 = 0
      SetErrors
    ${EndIf}
  ${EndIf}
  ${If} ${Errors}
    Delete "$INSTDIR\${EXE}.new"
    SetErrorLevel 2
    Abort "Could not replace $INSTDIR\${EXE}."
  ${EndIf}
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0 \
    SW_SHOWNORMAL "" "${DESCRIPTION}"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  ; Run plainly, an uninstaller goes on from a copy of itself in the temporary folder and returns 0 at
  ; once. These commands wait for the whole uninstall and return its exit code instead: _?= (last,
  ; unquoted) keeps it from copying itself. The quiet one runs a copy that cmd made and waits for, so
  ; nothing of the folder is running and all of it goes; the interactive one runs in place, without a
  ; console window, and moves itself out of the folder at the end.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}" _?=$INSTDIR'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" \
    '"$SYSDIR\cmd.exe" /d /s /c "copy /y "$INSTDIR\${UNINSTALLER}" "%TEMP%\${QUIET_COPY}" >nul && "%TEMP%\${QUIET_COPY}" /S _?=$INSTDIR"'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize 0 $1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $1
SectionEnd

Function un.onInit
  SetShellVarContext current
  !insertmacro REQUIRE_NOT_RUNNING
FunctionEnd

; Only what the installer put there: the user's settings and window state under %APPDATA% and the web
; view's data under %LOCALAPPDATA% stay, and so does anything else in a folder the user picked.
Section "Uninstall"
  SetShellVarContext current
  !insertmacro REQUIRE_NOT_RUNNING
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The folder goes last, so its absence means the uninstall is complete.
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\${UNINSTALLER}"
  ${If} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    ; Running in place: a running program cannot be deleted, but Windows lets it be moved out of the
    ; folder, into the temporary folder where a copy run from there would have been left as well.
    GetTempFileName $0
    Delete "$0"
    Rename "$INSTDIR\${UNINSTALLER}" "$0"
    Delete /REBOOTOK "$0"
  ${EndIf}
  RMDir "$INSTDIR"
SectionEnd
