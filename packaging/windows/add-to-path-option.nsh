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
