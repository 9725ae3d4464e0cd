; The Windows installer of Orvane, made by scripts/package-windows.sh:
;   makensis -INPUTCHARSET UTF8 -DVERSION=X.Y.Z -DOUTFILE=... -DICON=...
;            -DFILES=install.nsh -DUNFILES=uninstall.nsh orvane.nsi
; FILES lists the program's folder (SetOutPath/File), UNFILES the same files
; to delete, so the uninstaller takes away exactly what was installed.
;
; Per user, no administrator: the program goes to
; %LOCALAPPDATA%\Programs\Orvane, the Start-menu entry, the .qzv file type and
; the uninstaller's entry to HKCU. The uninstaller keeps the user's update
; history (%LOCALAPPDATA%\orvane) unless its box is ticked or it is run
; with /DELETEHISTORY. /S installs and uninstalls silently.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!define PRODUCT "Orvane"
!define TITLE "数据更新服务"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvane"
!define PROGID "Orvane.qzv"

Name "${TITLE}"
Caption "${TITLE} ${VERSION} 安装"
UninstallCaption "${TITLE} ${VERSION} 卸载"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Orvane"
; A later install goes where the first went.
InstallDirRegKey HKCU "${UNINST_KEY}" "InstallLocation"
BrandingText "${TITLE} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\orvane.exe"
!define MUI_FINISHPAGE_RUN_TEXT "运行 ${TITLE}"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\说明.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "查看说明"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_COMPONENTSPAGE_TEXT_TOP "程序文件、开始菜单项和 .qzv 文件关联将全部删除。更新记录默认保留；如要一并删除，请勾选下面的选项。"
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "SimpChinese"

; Version information of setup.exe (the Explorer's Details tab).
VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${TITLE} 安装程序"
VIAddVersionKey "CompanyName" "The Orvane developers"
VIAddVersionKey "LegalCopyright" "© 2026 The Orvane developers"

; The tool holds this mutex while it runs (a sibling update tool may hold it
; too). Its files are then in use: they could be neither replaced nor
; removed, and a folder half old, half new would not start. Asks to close it
; and try again; silently (/S) ends with exit code 2, nothing changed.
!macro RefuseWhileRunning
  ${Do}
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "QZ_APP_ONE_HANDLE") p .r0'
    ${If} $0 == 0
      ${ExitDo}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r0)'
    ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${TITLE}（或另一个更新工具）正在运行。请先关闭它，再点“重试”。" /SD IDCANCEL IDRETRY`
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${Loop}
!macroend

Function .onInit
  !insertmacro RefuseWhileRunning
FunctionEnd

Section "-program"
  SetShellVarContext current
  ; An earlier install goes first, by its own uninstaller (in place, keeping
  ; the history): it knows the files it put there, and a file this version no
  ; longer has would otherwise stay behind for good.
  ReadRegStr $R0 HKCU "${UNINST_KEY}" "InstallLocation"
  ${If} $R0 != ""
  ${AndIf} ${FileExists} "$R0\uninstall.exe"
    ExecWait '"$R0\uninstall.exe" /S _?=$R0'
  ${EndIf}
  !include "${FILES}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${TITLE}.lnk" "$INSTDIR\orvane.exe" "" "$INSTDIR\orvane.exe" 0

  ; .qzv opens in orvane.exe, with its icon.
  WriteRegStr HKCU "Software\Classes\.qzv" "" "${PROGID}"
  WriteRegStr HKCU "Software\Classes\.qzv\OpenWithProgids" "${PROGID}" ""
  WriteRegStr HKCU "Software\Classes\${PROGID}" "" "${TITLE}升级文件"
  WriteRegStr HKCU "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\orvane.exe,0"
  WriteRegStr HKCU "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\orvane.exe" "%1"'
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "${TITLE} (${PRODUCT})"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "The Orvane developers"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\orvane.exe,0"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" $0
SectionEnd

Section "-un.program"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${TITLE}.lnk"

  ; The file type: ours goes; .qzv only while it still names ours (another
  ; program may have taken it since).
  DeleteRegKey HKCU "Software\Classes\${PROGID}"
  DeleteRegValue HKCU "Software\Classes\.qzv\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty HKCU "Software\Classes\.qzv\OpenWithProgids"
  ReadRegStr $0 HKCU "Software\Classes\.qzv" ""
  ${If} $0 == "${PROGID}"
    DeleteRegValue HKCU "Software\Classes\.qzv" ""
  ${EndIf}
  DeleteRegKey /ifempty HKCU "Software\Classes\.qzv"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

  !include "${UNFILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; Made for us when the user had no installed programs yet.
  RMDir "$LOCALAPPDATA\Programs"
  ; The job's temporary folder is emptied after every job; only the folder is left.
  RMDir "$TEMP\orvane"
  DeleteRegKey HKCU "${UNINST_KEY}"
  ; Their parents, when the install made them (a new profile has neither).
  DeleteRegKey /ifempty HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall"
  DeleteRegKey /ifempty HKCU "Software\Classes"
SectionEnd

; Unticked unless the user ticks it (or /DELETEHISTORY): the history is theirs.
Section /o "un.同时删除更新记录（%LOCALAPPDATA%\orvane）" SecHistory
  SetShellVarContext current
  Delete "$LOCALAPPDATA\orvane\history"
  RMDir "$LOCALAPPDATA\orvane"
SectionEnd

Function un.onInit
  !insertmacro RefuseWhileRunning
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/DELETEHISTORY" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecHistory} ${SF_SELECTED}
  ${EndIf}
FunctionEnd
