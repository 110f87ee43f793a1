// Numbers of the console's templates, string, icon, commands and controls.
// The templates themselves are data: resources/main_dialog.tsv and
// resources/about_dialog.tsv.
#pragma once

inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDD_MAIN_DIALOG = 102;
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

inline constexpr int IDC_INITIALIZE = 1000;
inline constexpr int IDC_UNINITIALIZE = 1001;
inline constexpr int IDC_DIR_PB5 = 1002;
inline constexpr int IDC_DIR_PB4 = 1003;
inline constexpr int IDC_DIR_PB3 = 1004;
inline constexpr int IDC_DIR_PB0 = 1005;
inline constexpr int IDC_SET_DIRECTION = 1006;
inline constexpr int IDC_OUT_PB5 = 1007;
inline constexpr int IDC_OUT_PB4 = 1008;
inline constexpr int IDC_OUT_PB3 = 1009;
inline constexpr int IDC_OUT_PB0 = 1010;
inline constexpr int IDC_WRITE_DATA = 1011;
inline constexpr int IDC_IN_PB5 = 1012;
inline constexpr int IDC_IN_PB4 = 1013;
inline constexpr int IDC_IN_PB3 = 1014;
inline constexpr int IDC_IN_PB0 = 1015;
inline constexpr int IDC_READ_DATA = 1016;
inline constexpr int IDC_BENCH_WRITE = 1017;
inline constexpr int IDC_BENCH_READ = 1018;
inline constexpr int IDC_RESET_FUSE = 1019;
inline constexpr int IDC_INIT_STATUS = 1020;
inline constexpr int IDC_UNINIT_STATUS = 1021;
inline constexpr int IDC_BENCH_READ_RESULT = 1022;
inline constexpr int IDC_MODE_D4A0 = 1023;
inline constexpr int IDC_BENCH_WRITE_RESULT = 1024;
inline constexpr int IDC_ADC0_TEXT = 1025;
inline constexpr int IDC_ADC2_TEXT = 1026;
inline constexpr int IDC_ADC3_TEXT = 1027;
inline constexpr int IDC_MODE_D3A1 = 1028;
inline constexpr int IDC_MODE_D2A2 = 1029;
inline constexpr int IDC_MODE_D1A3 = 1030;
inline constexpr int IDC_SET_READ_MODE = 1031;
inline constexpr int IDC_AUTO_POLLING = 1032;
inline constexpr int IDC_WRITE_ID = 1033;
inline constexpr int IDC_ID_EDIT = 1034;
inline constexpr int IDC_READ_ID = 1035;
inline constexpr int IDC_ID_TEXT = 1036;
inline constexpr int IDC_READ_VERSION = 1037;
inline constexpr int IDC_VERSION_TEXT = 1038;

// The program's name: title of the dialog and of its message boxes.
inline constexpr const char APP_NAME[] = "TestMorvikPinvale";
// Text of IDS_ABOUTBOX.
inline constexpr const char ABOUT_ENTRY_TEXT[] = "&About TestMorvikPinvale...";

// The signals window: its entry beside About in the context menu (and the
// window menu on Windows), and its keyboard shortcut.
inline constexpr unsigned IDM_SIGNALS = 0x0030;
inline constexpr const char SIGNALS_ENTRY_TEXT[] = "&Signals...";
inline constexpr const char SIGNALS_SHORTCUT[] = "Ctrl+G";
