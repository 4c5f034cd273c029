; The Windows installer: the staged program into the user's own programs
; folder, a Start-menu entry, "Open with" for .mp3 files and an uninstaller,
; all for the current user, so that no administrator is asked.
;
; scripts/build-windows-installer defines:
;   VERSION      the program's version, as CMakeLists.txt's project() has it
;   VERSION4     the same with four numbers, as a version resource needs them
;   STAGE        the staged program folder
;   FILES        the generated list of its files (install and uninstall halves)
;   SIZE_KB      what the files take, for "Apps & features"
;   OUTFILE      the setup program to write

Unicode true
; A 64-bit setup for a 64-bit program; it also runs where only 64-bit
; programs can (Wine without its 32-bit half).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma
; Files get the times they were staged with rather than the install's.
SetDateSave on

!define PRODUCT_NAME "Редактор тегов MP3"
!define PUBLISHER "The MP3 Tag Editor developers"
!define EXE "mp3_editor.exe"
; The uninstall entry's key and our ProgID: names no other program uses.
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\mp3_editor"
!define PROGID "mp3_editor.mp3"
!define CLASSES "Software\Classes"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT_NAME}.lnk"

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\mp3_editor"
; An earlier install is updated where it is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT_NAME} ${VERSION}"

!include "MUI2.nsh"

!define MUI_ICON "${__FILEDIR__}\..\mp3_editor.ico"
!define MUI_UNICON "${__FILEDIR__}\..\mp3_editor.ico"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Russian"

; What Explorer shows in the setup program's properties.
VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileDescription" "Установка: ${PRODUCT_NAME} ${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "LegalCopyright" "${PUBLISHER}, лицензия MIT"

; The files, relative to the staged folder.
!cd "${STAGE}"
!include "${FILES}"

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; Explorer caches associations; it is told they changed.
!macro NotifyAssociations
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
!macroend

Section "Install"
  !insertmacro InstallFiles
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0 \
    SW_SHOWNORMAL "" "Изменение тегов MP3-файла: название, артист, альбом, год, жанр, текст песни и обложка"

  ; "Open with" offers the program for .mp3 files; the default program of
  ; .mp3 (its default value, and Explorer's UserChoice) stays the user's.
  WriteRegStr HKCU "${CLASSES}\Applications\${EXE}" "FriendlyAppName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${CLASSES}\Applications\${EXE}\shell\open\command" "" '"$INSTDIR\${EXE}" "%1"'
  WriteRegStr HKCU "${CLASSES}\Applications\${EXE}\SupportedTypes" ".mp3" ""
  WriteRegStr HKCU "${CLASSES}\${PROGID}" "" "MP3-файл"
  WriteRegStr HKCU "${CLASSES}\${PROGID}" "FriendlyTypeName" "MP3-файл"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\DefaultIcon" "" '"$INSTDIR\${EXE}",0'
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell\open" "FriendlyAppName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\${EXE}" "%1"'
  WriteRegNone HKCU "${CLASSES}\.mp3\OpenWithProgids" "${PROGID}"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\${EXE}",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  !insertmacro NotifyAssociations
SectionEnd

Section "Uninstall"
  ; Only what the install wrote: files the user put in the folder stay, and
  ; with them the folders that hold them.
  !insertmacro UninstallFiles
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  Delete "${SHORTCUT}"

  DeleteRegKey HKCU "${CLASSES}\Applications\${EXE}"
  ; The install may have made the list of applications; other programs'
  ; entries keep it.
  DeleteRegKey /ifempty HKCU "${CLASSES}\Applications"
  DeleteRegKey HKCU "${CLASSES}\${PROGID}"
  ; .mp3 is shared with every other player: only our name goes, and the
  ; list itself only when nobody else is left in it.
  DeleteRegValue HKCU "${CLASSES}\.mp3\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty HKCU "${CLASSES}\.mp3\OpenWithProgids"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; A user who never installed anything else had no list of their own.
  DeleteRegKey /ifempty HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall"

  !insertmacro NotifyAssociations
SectionEnd
