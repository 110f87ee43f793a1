##
## Part of Pinvale. MIT License (see LICENSE).
##

import sigrokdecode as srd

LOAD_COMMAND = 0x4C

# Load Command (its SDI byte) -> the SII bytes of the frames that follow it,
# the instruction's name, and the frame whose SDI byte the name shows (None
# for no byte).
SEQUENCES = {
    0x40: (((0x2C, 0x64, 0x6C), 'Write Fuse Low Bits', 0),
           ((0x2C, 0x74, 0x7C), 'Write Fuse High Bits', 0),
           ((0x2C, 0x66, 0x6E), 'Write Fuse Extended Bits', 0)),
    0x20: (((0x2C, 0x64, 0x6C), 'Write Lock Bits', 0),),
    0x80: (((0x64, 0x6C), 'Chip Erase', None),),
    0x04: (((0x68, 0x6C), 'Read Fuse Low Bits', None),
           ((0x7A, 0x7E), 'Read Fuse High Bits', None),
           ((0x6A, 0x6E), 'Read Fuse Extended Bits', None),
           ((0x78, 0x7C), 'Read Lock Bits', None)),
    0x08: (((0x0C, 0x68, 0x6C), 'Read Signature Byte', 0),
           ((0x0C, 0x78, 0x7C), 'Read Calibration Byte', None)),
}

class Ann:
    FRAME, INSTRUCTION, WARNING = range(3)

class Decoder(srd.Decoder):
    api_version = 3
    id = 'pinvale_hvsp'
    name = 'HVSP'
    longname = 'AVR high-voltage serial programming'
    desc = 'ATtiny25/45/85 HVSP instructions, from 11-bit spi words.'
    license = 'mit'
    inputs = ['spi']
    outputs = []
    tags = ['Debug/trace']
    annotations = (
        ('frame', 'Frame'),
        ('instruction', 'Instruction'),
        ('warning', 'Warning'),
    )
    annotation_rows = (
        ('frames', 'Frames', (Ann.FRAME,)),
        ('instructions', 'Instructions', (Ann.INSTRUCTION,)),
        ('warnings', 'Warnings', (Ann.WARNING,)),
    )

    def __init__(self):
        self.reset()

    def reset(self):
        self.command = None
        self.command_ss = None
        self.frames = []

    def start(self):
        self.out_ann = self.register(srd.OUTPUT_ANN)

    def warn(self, ss, es, text):
        self.put(ss, es, self.out_ann, [Ann.WARNING, [text]])

    def decode(self, ss, es, data):
        ptype, mosi, miso = data
        if ptype != 'DATA' or mosi is None or miso is None:
            return
        sdi, sii = (mosi >> 2) & 0xFF, (miso >> 2) & 0xFF
        self.put(ss, es, self.out_ann,
                 [Ann.FRAME, ['SDI 0x%02X SII 0x%02X' % (sdi, sii), '%02X %02X' % (sdi, sii)]])
        if sii == LOAD_COMMAND:
            self.load(ss, es, sdi)
        else:
            self.follow(ss, es, sdi, sii)

    def load(self, ss, es, sdi):
        if self.frames:
            self.warn(self.frames[0][0], self.frames[-1][1], 'Incomplete instruction')
        if sdi not in SEQUENCES:
            self.warn(ss, es, 'Unknown command 0x%02X' % sdi)
        self.command, self.command_ss, self.frames = sdi, ss, []

    # Frames after a Load Command, until they make a whole instruction. A
    # command stays loaded, so that further reads may follow without it.
    def follow(self, ss, es, sdi, sii):
        self.frames.append((ss, es, sdi, sii))
        codes = tuple(frame[3] for frame in self.frames)
        matches = [s for s in SEQUENCES.get(self.command, ()) if s[0][:len(codes)] == codes]
        if not matches:
            self.warn(self.frames[0][0], es, 'Unexpected frame SDI 0x%02X SII 0x%02X' % (sdi, sii))
            self.frames = []
            return
        whole = [s for s in matches if s[0] == codes]
        if not whole:
            return
        _, name, shown = whole[0]
        text = name if shown is None else '%s %s' % (name, self.byte_text(name, self.frames[shown][2]))
        start = self.command_ss if self.command_ss is not None else self.frames[0][0]
        self.put(start, es, self.out_ann, [Ann.INSTRUCTION, [text, name]])
        self.command_ss, self.frames = None, []

    @staticmethod
    def byte_text(name, value):
        # A signature byte is named by its index, data by its value.
        return '%d' % value if name == 'Read Signature Byte' else '0x%02X' % value
