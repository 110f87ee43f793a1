// Numbers of the console's Windows resources, for the resource compiler.
// They are the numbers that the console's code uses for the same resources.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_MAIN_DIALOG 102
#define IDR_MAINFRAME 128
