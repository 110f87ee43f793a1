; Run at the start of the installation, before the installer reads the
; options page: /ADD_TO_PATH on the command line (for /S, which shows no
; page) selects "add bin to the current user's PATH" on that page, and the
; uninstaller then removes the entry again.
!include FileFunc.nsh
${GetParameters} $R0
ClearErrors
${GetOptions} $R0 "/ADD_TO_PATH" $R1
IfErrors pinvale_path_option_done
  !insertmacro MUI_INSTALLOPTIONS_WRITE "NSIS.InstallOptions.ini" "Field 2" "State" "0"
  !insertmacro MUI_INSTALLOPTIONS_WRITE "NSIS.InstallOptions.ini" "Field 3" "State" "0"
  !insertmacro MUI_INSTALLOPTIONS_WRITE "NSIS.InstallOptions.ini" "Field 4" "State" "1"
pinvale_path_option_done:

; The installer's own environment still holds the PATH it was started with.
; When an older version's uninstaller (run by .onInit) has just taken bin off
; the user's PATH, the check that skips adding an entry already on PATH would
; find bin in that stale copy and not add it back, while the record below
; says it was added. So the check reads what the registry holds now: the
; machine's PATH and the user's.
ReadRegStr $R2 HKLM "SYSTEM\CurrentControlSet\Control\Session Manager\Environment" "PATH"
ReadRegStr $R3 HKCU "Environment" "PATH"
System::Call 'kernel32::SetEnvironmentVariable(t "PATH", t "$R2;$R3")'
