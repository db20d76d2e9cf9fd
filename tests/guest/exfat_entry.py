"""Prints the last-write stamp an exFAT image's root directory holds for one name, as the entry
keeps it: "YYYY-MM-DD HH:MM:SS" and its offset from UTC ("UTC+00:00", or "no-offset" where the
entry marks none). mtools reads no exFAT, so the image's bytes are read here.

    exfat_entry.py IMAGE NAME
"""
import struct
import sys


def root_directory(image):
    boot = image.read(512)
    fat_offset, _, heap_offset, _, root_cluster = struct.unpack_from('<IIIII', boot, 80)
    sector = 1 << boot[108]
    cluster_size = sector << boot[109]
    data = b''
    cluster = root_cluster
    while 2 <= cluster < 0xFFFFFFF7:
        image.seek(heap_offset * sector + (cluster - 2) * cluster_size)
        data += image.read(cluster_size)
        image.seek(fat_offset * sector + 4 * cluster)
        cluster = struct.unpack('<I', image.read(4))[0]
    return data


def stamp_of(data, wanted):
    for at in range(0, len(data), 32):
        if data[at] != 0x85:  # a file's primary entry
            continue
        secondaries = data[at + 1]
        name_length = data[at + 32 + 3]  # in the stream extension entry
        name = b''.join(data[at + 64 + 32 * k + 2:at + 64 + 32 * k + 32]
                        for k in range(secondaries - 1)).decode('utf-16-le')[:name_length]
        if name != wanted:
            continue
        stamp = struct.unpack_from('<I', data, at + 12)[0]
        offset = data[at + 23]
        quarters = ((offset & 0x7F) ^ 0x40) - 0x40
        zone = 'UTC%+03d:%02d' % (quarters // 4, quarters % 4 * 15) if offset & 0x80 else 'no-offset'
        return '%04d-%02d-%02d %02d:%02d:%02d %s' % (
            (stamp >> 25) + 1980, (stamp >> 21) & 15, (stamp >> 16) & 31, (stamp >> 11) & 31,
            (stamp >> 5) & 63, (stamp & 31) * 2, zone)
    return 'none'


with open(sys.argv[1], 'rb') as image_file:
    print(stamp_of(root_directory(image_file), sys.argv[2]))
