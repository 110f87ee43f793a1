"""The numbers of the C interface (pinvale.h), without the PINVALE_ prefix.

The build compares this file with the header, so that a code changed or added
there cannot go unnoticed here.
"""

SUCCESS = 0
ERROR_NOT_FOUND = -1
ERROR_ACCESS = -2
ERROR_BUSY = -3
ERROR_NO_DEVICE = -4
ERROR_IO = -5
ERROR_INVALID_PARAM = -6
ERROR_NO_MEM = -7
ERROR_SYSTEM = -8
ERROR_NOT_SUPPORTED = -9

ANY_ID = 255

LINE_PB5 = 0x08
LINE_PB4 = 0x04
LINE_PB3 = 0x02
LINE_PB0 = 0x01
ALL_LINES = 0x0F

MODE_D4A0 = 0x40
MODE_D3A1 = 0x41
MODE_D2A2 = 0x42
MODE_D1A3 = 0x43

REPORT_SET = 0
REPORT_GET = 1
