#!/usr/bin/env python3
"""Builds the golden pages of the download tests from the byte layouts, independently of the
code under test. Each output is a text file of hexadecimal bytes, 16 a line.
Run: python3 make_golden.py (writes next to this script)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def put16(b, at, v):
    b[at:at + 2] = struct.pack('<H', v & 0xFFFF)


def put32(b, at, v):
    b[at:at + 4] = struct.pack('<I', v & 0xFFFFFFFF)


def save(name, data):
    with open(os.path.join(HERE, name), 'w') as f:
        for i in range(0, len(data), 16):
            f.write(' '.join('%02x' % x for x in data[i:i + 16]) + '\n')


def fwdpd_sample():
    """The FWDPD block of the sample configuration (see the test fixture): the image was
    filled with 0x77 before the build, so unwritten offsets show 0x77."""
    k = bytearray([0x77] * 540)
    # +0 IdleFlushTime 300 is not below 256: not written.
    k[1] = 5      # RefreshFreq
    k[2] = 2      # ThermalSensorType
    k[3] = 90
    k[4] = 5
    k[5] = 40
    k[6] = 0x11   # bDiePageRaid[LunNumCount 2 - 1]
    k[7] = 1      # code-block SLC switch clear
    k[8] = 1      # LimitSATASpeed
    k[9] = 3      # cut_type
    k[10] = 1     # LPS
    k[11] = 2     # LunNumCount
    k[12] = 16    # VDNUM 32 / 2
    k[13] = 2     # dies per CE
    put16(k, 14, 0x1234)
    k[16:24] = bytes([0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF])
    k[24:28] = bytes([0, 1, 0xFF, 0xFF])
    ldr = [0] * 32
    ldr[0], ldr[1], ldr[8], ldr[9] = 0x03, 0x05, 0x0C, 0x03
    k[28:60] = bytes(ldr)
    put16(k, 92, 7)
    put16(k, 94, 3)
    put16(k, 96, 100)
    put16(k, 98, 200)
    put16(k, 100, 24)
    put16(k, 102, 500)
    for i, v in enumerate((10, 20, 30, 40)):
        put16(k, 104 + 2 * i, v)
    put16(k, 112, 77)      # ECC layout 1: rate 2 threshold
    put16(k, 114, 37)      # ceil(40 x 0.925) = 37 exactly
    put16(k, 116, 12)
    put16(k, 118, 900)
    put16(k, 120, 6)
    put16(k, 122, 0x1111)
    put16(k, 124, 0x2222)
    put16(k, 126, 1000 - 30 - 50)
    put32(k, 128, 3000)
    put32(k, 136, 0)
    put32(k, 140, 0x12345678)
    put32(k, 144, 1)
    put32(k, 148, (1 << 0) | (1 << 2))   # switch 16 set but bit 16 stays 0
    put32(k, 152, (1 << 1) | 0x2000)     # switch 33 -> bit 1, switch 44 -> bit 13
    put32(k, 156, 100000)
    put16(k, 160, 50)
    put16(k, 162, 60)
    for i, v in enumerate((0, 5464070, 0, 5464070, 61440, 5464070)):   # connector 1
        put32(k, 164 + 4 * i, v)
    k[188:192] = bytes([4, 3, 2, 1])
    pos = [0xFF] * 64
    idx = [0xFF] * 128
    n = 0
    for die in range(2):
        for ce in range(8):
            for ch in range(4):
                if (ch, ce) in ((1, 0), (0, 1)):
                    p = 32 * die + 4 * ce + ch
                    idx[p] = n
                    pos[n] = p
                    n += 1
    k[196:260] = bytes(pos)
    k[260:388] = bytes(idx)
    put16(k, 388, 0)       # the port's thermal reading: no worker took one here
    k[390] = 70
    put32(k, 392, 4)
    put32(k, 396, 4000)
    put32(k, 400, 12500)
    put32(k, 404, 9)
    k[408] = 0
    put16(k, 412, 3)
    put16(k, 414, 8)
    put32(k, 416, 0xABCDEF)
    put16(k, 420, 185)     # [FwSetting] DCO 200: ceil(200 x 0.925)
    put16(k, 422, 0x0505)
    k[424:488] = bytes(list(range(8)) + [0xFF] * 56)
    k[488] = 7
    put16(k, 490, 15)
    k[492:495] = bytes([10, 95, 2])
    put16(k, 496, 77)
    return k


def info_sample():
    """The info page of the sample drive: two channels x two CEs, one die, 128 blocks of 128
    pages of 16 KB, vendor 0 (page shift = log2 128), ECC layout 1, loader blocks 0 and 1 on
    every pair, system firmware parts of 300 KB and 12 KB, no dummy bin, identity page map."""
    p = bytearray([0xFF] * 16384)
    p[0:176] = bytes(176)
    p[0:16] = b'LDBK BLOCKS V00\0'
    p[16] = 7            # log2(128 blocks / 1 die)
    p[17] = 7            # log2(128 pages)
    p[18] = 5
    for at in (24, 26, 28, 30):
        put16(p, at, 500)
    put16(p, 32, 512)
    p[34] = 4
    p[41] = p[42] = p[43] = 1
    p[46] = 1
    for i, v in enumerate((3333, 333, 33, 0, 50, 100, 200, 255)):
        put16(p, 48 + 2 * i, v)
    put16(p, 64, 0)
    put16(p, 66, 1)
    put16(p, 68, 32 // 8)
    put16(p, 70, 2)      # code count
    put16(p, 72, 1)
    p[74] = 1
    p[75] = 3            # FastBootTime
    put32(p, 76, 300000000)
    # ECC layout descriptor, 8 bytes later than in the flash parameter page.
    put16(p, 80, 2064)
    put16(p, 82, 240)
    put16(p, 96, 1)
    put16(p, 98, 1168)
    put32(p, 100, 16)
    put16(p, 104, 1)
    put16(p, 106, 400)
    put32(p, 108, 1184)
    put16(p, 112, 30)
    for i, v in enumerate((36, 72, 108)):
        put16(p, 114 + 2 * i, v)
    put16(p, 124, 0x5555)
    for i in range(4):
        put16(p, 128 + 8 * i, 2)
        put16(p, 130 + 8 * i, 592)
        put32(p, 132 + 8 * i, 16 + 592 * i)
    put16(p, 160, 1)
    put16(p, 162, 1920)
    put32(p, 164, 1584)
    p[512:528] = b'LDBK CONFIG V00\0'
    put32(p, 528, 672)
    put32(p, 532, 928)
    put32(p, 536, 1184)
    put32(p, 540, 544)
    p[544:672] = bytes([0xAA] * 128)
    for ce in range(2):
        for ch in range(2):
            pos = 4 * ce + ch
            put16(p, 544 + 4 * pos, 0)
            put16(p, 546 + 4 * pos, 1)
    p[672:704] = bytes(32)

    def entry(i, first, last, size, third, fourth):
        at = 672 + 16 * i
        put16(p, at, first)
        put16(p, at + 2, last)
        put32(p, at + 4, size)
        put32(p, at + 8, third)
        put32(p, at + 12, fourth)
    entry(0, 54, 72, 300 * 1024, 0x1000, 0xFFFFFFFF)
    entry(1, 73, 73, 12 * 1024, 0x80000, 0xFFFFFFFF)
    entry(2, 74, 74, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF)
    for i in range(128):
        put16(p, 928 + 2 * i, i)
    put32(p, 1184, 0xF0000100)
    put32(p, 1188, 0x00080000)
    put32(p, 1192, 0)
    put32(p, 1196, 0xFFFFFFFF)
    p[1200:16384] = bytes([0xAA] * (16384 - 1200))
    return p


def rdt_pattern_sample():
    """The RDT pattern page (first 4096 bytes) of the sample: vendor 0, TLC part "N18A",
    Retrytype 0 (no retry table: 0xAA), patterns 0x14, ReadLoop 0 (stored as 1)."""
    p = bytearray([0xAA] * 4096)
    p[0:4] = b'SORT'
    p[4] = 0
    p[5] = 0
    put16(p, 6, 0)
    put16(p, 8, 11)
    put16(p, 10, 12)
    p[12] = 1
    p[13] = 1
    put16(p, 14, 70)         # TLC threshold (not the MLC case)
    p[16] = 1
    put16(p, 17, 600)
    p[19:67] = b'SERIAL-XYZ' + bytes(38)
    put16(p, 67, 13)
    p[69] = 1
    p[70] = 1
    p[71] = 1
    p[72] = 2
    put32(p, 73, 5)          # NANDTestLoops
    put16(p, 77, 30)         # DRAMTestTime
    for i, v in enumerate((10, 20, 30, 40, 50, 60)):
        put16(p, 79 + 2 * i, v)
    put16(p, 91, 14)
    put16(p, 93, 15)
    put16(p, 95, 0x3333)     # bit 2 -> value 3
    put16(p, 97, 0x5555)     # bit 4 -> value 5
    put16(p, 105, 0x0102)
    p[107] = 3
    p[108] = 1
    put16(p, 109, 16)
    p[111] = 4
    put16(p, 112, 1)         # ReadLoop 0 -> 1
    put16(p, 114, 7)
    p[116], p[117], p[118] = 1, 0, 1
    put16(p, 119, 2500)
    p[121] = 0
    p[122] = 0
    put16(p, 123, 3000)
    for i, v in enumerate((1, 2, 3, 4)):
        put16(p, 125 + 2 * i, v)
    p[133] = 1
    put16(p, 134, 9)
    put16(p, 136, 10)
    put16(p, 138, 20)
    put16(p, 140, 2)         # SLCReadLoop
    p[142] = 40              # LDPCSLCThreshold
    put16(p, 143, 0)         # the port's thermal reading: no worker took one here
    p[145] = 2
    p[146] = 70
    p[147] = 1
    p[148] = 0
    p[149] = 1
    put16(p, 150, 100)
    put16(p, 152, 200)
    put16(p, 154, 1)
    put16(p, 156, 2)
    put16(p, 158, 300)
    put16(p, 160, 400)
    p[162], p[163], p[164] = 1, 2, 1
    put16(p, 165, 64)        # min(128 blocks / 1 die / 2 planes, 100)
    p[167] = 1
    put16(p, 168, 5)
    p[170] = 3
    p[171] = 1
    p[172] = 0
    put16(p, 173, 99)
    p[175], p[176], p[177], p[178], p[179] = 1, 1, 0, 1, 0
    put16(p, 180, 0)
    put16(p, 182, 0)
    put16(p, 184, 0)
    p[186] = 1
    put16(p, 187, 15)
    put16(p, 189, 1234)
    p[191:194] = bytes([10, 95, 2])
    h = 3072
    p[h:h + 15] = b'AUTOGETNANDINFO'
    name = b'SAMPLE TLC 512Gb'
    p[h + 15] = len(name)
    p[h + 16:h + 16 + len(name)] = name
    p[h + 48:h + 64] = b'DOZ-1.0'.ljust(16, b'\0')
    p[h + 64:h + 80] = b'GDP-2.0'.ljust(16, b'\0')
    p[h + 80:h + 96] = b'1212-1640'.ljust(16, b'\0')
    p[h + 96:h + 104] = b'PKG01'.ljust(8, b'\0')
    d = 3184
    p[d:d + 13] = bytes([4, 1, 2, 3, 0, 1, 5, 1, 2, 9, 1, 2, 3])   # DM ratio 0
    put32(p, d + 13, 0x11223344)
    put32(p, d + 17, 800)
    put32(p, d + 21, 0)      # 800 / ratio 0 -> 0
    return p


def spi_boot_header():
    h = bytearray(64)
    h[0:12] = b'ZQ471V00-004'
    for i, v in enumerate((16, 1, 32, 1, 96, 2, 128, 0x8000)):
        put16(h, 12 + 2 * i, v)
    h[63] = (-sum(h[0:63])) & 0xFF
    return h


def spi_tag_block(bin_bytes=100000):
    t = bytearray(b'FM_SPI_TAG_V0001')
    t += struct.pack('<I', bin_bytes + 4)
    t += bytes([0xFF] * 12)
    return t


MP_SETTING_SKIP = [(5780, 5821), (7993, 7998), (8364, 8403), (8408, 8409), (8415, 9077), (9098, 9105),
                   (9428, 10595), (10792, 10798), (10801, 10809), (10814, 10825), (10830, 10831), (10833, 11702)]


def mp_setting_sample():
    """The MP setting page of a settings record that is zero but for a few fields (byte
    offsets of the record): DefRatio 6018 = 0x0203, bVDNUM 6052 = 32, bDRAM_DM_RATIO 6594 = 2,
    FWDPD 7453 = 0x11, wNormalFactor 8362 = 8, wDCO 8408 = 100 (outside the checksum)."""
    rec = bytearray(11703)
    put16(rec, 6018, 0x0203)
    rec[6052] = 32
    rec[6594] = 2
    rec[7453] = 0x11
    put16(rec, 8362, 8)
    put16(rec, 8408, 100)
    total = 0
    for i in range(4726, 11703):
        if not any(a <= i <= b for a, b in MP_SETTING_SKIP):
            total += rec[i]
    p = bytearray([0xCC] * 16384)
    p[0:16] = b'MP SETTING PAGE '
    p[16:28] = b'DOZ-1.0'.ljust(12, b'\0')
    put16(p, 28, 11703)
    p[30] = 0x5A
    p[31] = (-total) & 0xFF
    p[32:32 + 11703] = rec
    return p


if __name__ == '__main__':
    save('mp_setting_sample.hex', mp_setting_sample())
    save('spi_boot_header.hex', spi_boot_header())
    save('spi_tag_block_100000.hex', spi_tag_block())
    save('rdt_pattern_sample.hex', rdt_pattern_sample())
    save('fwdpd_sample.hex', fwdpd_sample())
    save('info_page_sample.hex', info_sample())
