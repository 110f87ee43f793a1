##
## Part of Pinvale. MIT License (see LICENSE).
##

'''
Names the high-voltage serial programming (HVSP) instructions of an
ATtiny25/45/85 in the 11-bit words that the spi decoder reads from a trace of
the four lines: SDI as MOSI, SII as MISO, SCI as the clock. Each word shifted
right by two is the SDI or SII byte of one frame; a Load Command frame (SII
0x4C) and the frames after it make one instruction, such as
"Write Fuse Low Bits 0x62" or "Read Signature Byte 1".

Stack it on spi with 11-bit words:
  sigrok-cli -i trace.vcd -P spi:clk=PB4:mosi=PB0:miso=PB3:wordsize=11,pinvale_hvsp
'''

from .pd import Decoder
