; The player's setup program: installs one bound launcher for the current user, makes its Start
; menu entry and (if the player wants) its desktop shortcut, registers an uninstaller in the
; system's list of programs and starts the launcher, which then fetches the game into its own
; folder. scripts/package-windows writes the values this script takes into setup-values.nsh
; beside it and runs makensis:
;   GAME            the game's name: the folder, the shortcuts, the list of programs
;   UNINSTALL_NAME  the name of the uninstall key
;   LAUNCHER        the bound launcher to install; LAUNCHER_NAME its file name
;   ICON            the icon (.ico) of the setup, the shortcuts and the list; ICON_NAME its name
;   VERSION         shown in the list of programs; VERSION_QUAD the same as a.b.c.d
;   PUBLISHER       shown in the list of programs
;   OUTFILE         the setup program to write
;   BOUND_SHORTCUT  (optional) the desktop shortcut the launcher makes itself at every start
;   SIDE_PICTURE    (optional) the 164 x 314 picture beside the first and last pages
;
; Command line, besides NSIS's own /S (silent) and /D=FOLDER (last, unquoted):
;   setup:       /NODESKTOP (no desktop shortcut)  /NOSTART (do not start the launcher)
;   uninstaller: /REMOVEGAME (in silent mode, remove the downloaded game files too)

; The launcher is an x86-64 program, and so is its setup.
Target amd64-unicode
ManifestDPIAware true
; The launcher writes into its own folder, so it lives where the player can write: no
; administrator rights are asked for and everything is the current user's.
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "setup-values.nsh"
!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${UNINSTALL_NAME}"
!define UNINSTALLER "uninstall.exe"

Name "${GAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${GAME}"
; A second setup finds the installation the first one made, and upgrades it in place.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${GAME} ${VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=0 "ProductName" "${GAME}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${GAME} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

; Whether this installation's folder was made by a setup program (1) or held files before (0):
; only a folder a setup made is ever removed.
Var madeFolder
Var removeGame

!ifdef SIDE_PICTURE
  !define MUI_WELCOMEFINISHPAGE_BITMAP "${SIDE_PICTURE}"
!endif
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\${LAUNCHER_NAME}"
!define MUI_FINISHPAGE_RUN_TEXT "$(StartGame)"
!define MUI_WELCOMEPAGE_TEXT "$(WelcomeText)"
!define MUI_FINISHPAGE_TEXT "$(FinishText)"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The player's language, as the system's: English unless it is Russian.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Russian"

LangString LauncherSection ${LANG_ENGLISH} "${GAME} launcher and Start menu entry"
LangString LauncherSection ${LANG_RUSSIAN} "Программа запуска ${GAME} и пункт в меню «Пуск»"
LangString DesktopSection ${LANG_ENGLISH} "Desktop shortcut"
LangString DesktopSection ${LANG_RUSSIAN} "Ярлык на рабочем столе"
LangString StartGame ${LANG_ENGLISH} "Start ${GAME} now"
LangString StartGame ${LANG_RUSSIAN} "Запустить ${GAME}"
LangString WelcomeText ${LANG_ENGLISH} "Setup will install the ${GAME} launcher. On its first start the launcher downloads the game into its folder, and from then on keeps it up to date.$\r$\n$\r$\nClick Next to continue."
LangString WelcomeText ${LANG_RUSSIAN} "Программа установит программу запуска ${GAME}. При первом запуске она загрузит игру в свою папку и будет поддерживать её в актуальном состоянии.$\r$\n$\r$\nНажмите кнопку «Далее» для продолжения."
LangString FinishText ${LANG_ENGLISH} "The ${GAME} launcher is installed. It downloads the game on its first start.$\r$\n$\r$\nClick Finish to close Setup."
LangString FinishText ${LANG_RUSSIAN} "Программа запуска ${GAME} установлена. При первом запуске она загрузит игру.$\r$\n$\r$\nНажмите «Готово», чтобы закрыть программу установки."
LangString RemoveGameQuestion ${LANG_ENGLISH} "Remove the game files that ${GAME} downloaded too?$\r$\n$\r$\nChoose No to keep them: a new setup into the same folder then needs to download only what changed."
LangString RemoveGameQuestion ${LANG_RUSSIAN} "Удалить и загруженные файлы игры ${GAME}?$\r$\n$\r$\nВыберите «Нет», чтобы сохранить их: при новой установке в ту же папку загрузится только то, что изменилось."
LangString FolderKept ${LANG_ENGLISH} "The folder $INSTDIR held other files before ${GAME} was installed into it, so the game files in it were kept. Remove them yourself if you no longer need them."
LangString FolderKept ${LANG_RUSSIAN} "В папке $INSTDIR были другие файлы до установки ${GAME}, поэтому файлы игры в ней сохранены. Удалите их сами, если они больше не нужны."

Section "$(LauncherSection)" SectionLauncher
  SectionIn RO
  ; The folder's origin is what the first setup into it found; a second setup keeps it.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegDWORD $1 HKCU "${UNINSTALL_KEY}" "MadeFolder"
  ${If} $0 == $INSTDIR
    StrCpy $madeFolder $1
  ${ElseIf} ${FileExists} "$INSTDIR\*.*"
    StrCpy $madeFolder 0
  ${Else}
    StrCpy $madeFolder 1
  ${EndIf}

  SetOutPath "$INSTDIR"
  File "/oname=${LAUNCHER_NAME}" "${LAUNCHER}"
  File "/oname=${ICON_NAME}" "${ICON}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  ; The shortcuts start the launcher in its folder, which is its working folder.
  CreateShortcut "$SMPROGRAMS\${GAME}.lnk" "$INSTDIR\${LAUNCHER_NAME}" "" "$INSTDIR\${ICON_NAME}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${GAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${ICON_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "MadeFolder" $madeFolder
  ; What the folder holds now, in KB: the launcher, and the game on an upgrade.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "$(DesktopSection)" SectionDesktop
  CreateShortcut "$DESKTOP\${GAME}.lnk" "$INSTDIR\${LAUNCHER_NAME}" "" "$INSTDIR\${ICON_NAME}" 0
SectionEnd

Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/NODESKTOP" $1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${SectionDesktop}
  ${EndIf}
FunctionEnd

; In silent mode no finish page asks: the launcher is started unless /NOSTART says otherwise.
Function .onInstSuccess
  ${IfNot} ${Silent}
    Return
  ${EndIf}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/NOSTART" $1
  ${If} ${Errors}
    SetOutPath "$INSTDIR"
    Exec '"$INSTDIR\${LAUNCHER_NAME}"'
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; Asked first, while nothing is removed yet. Silent: kept unless /REMOVEGAME.
  StrCpy $removeGame 0
  ${If} ${Silent}
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/REMOVEGAME" $1
    ${IfNot} ${Errors}
      StrCpy $removeGame 1
    ${EndIf}
  ${Else}
    MessageBox MB_YESNO|MB_DEFBUTTON2|MB_ICONQUESTION "$(RemoveGameQuestion)" IDNO +2
    StrCpy $removeGame 1
  ${EndIf}

  ; A folder is removed only when this is the installation the key describes and a setup made it.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegDWORD $1 HKCU "${UNINSTALL_KEY}" "MadeFolder"
  StrCpy $madeFolder 0
  ${If} $0 == $INSTDIR
  ${AndIf} $1 == 1
    StrCpy $madeFolder 1
  ${EndIf}

  ; What the setup and the launcher made: the launcher, what its self-update may leave for a
  ; moment, the icon, the uninstaller, the shortcuts and the key.
  Delete "$INSTDIR\${LAUNCHER_NAME}"
  Delete "$INSTDIR\${LAUNCHER_NAME}.new"
  Delete "$INSTDIR\update.bat"
  Delete "$INSTDIR\${ICON_NAME}"
  Delete "$INSTDIR\${UNINSTALLER}"
  Delete "$SMPROGRAMS\${GAME}.lnk"
  Delete "$DESKTOP\${GAME}.lnk"
  !ifdef BOUND_SHORTCUT
    Delete "$DESKTOP\${BOUND_SHORTCUT}.lnk"
  !endif
  DeleteRegKey HKCU "${UNINSTALL_KEY}"

  ${If} $madeFolder == 1
    ${If} $removeGame == 1
      RMDir /r "$INSTDIR"
    ${Else}
      ; Gone only if nothing else is left in it.
      RMDir "$INSTDIR"
    ${EndIf}
  ${ElseIf} $removeGame == 1
    MessageBox MB_OK|MB_ICONINFORMATION "$(FolderKept)" /SD IDOK
  ${EndIf}
SectionEnd
