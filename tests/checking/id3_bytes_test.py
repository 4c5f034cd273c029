#!/usr/bin/python3
"""checking/id3_bytes.py against bytes worked out by hand from the ID3v2
layouts: the seeds, the smoke tests' songs and the benchmarks' files are only
what they say they are if these hold.

usage: id3_bytes_test.py     Exit status: 0 passed, 1 failed.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "checking"))
from id3_bytes import (LATIN1, MPEG_HEADER, UTF8, UTF16, UTF16BE, apic_body,  # noqa: E402
                       frame, id3v1, mpeg_frames, pic_body, syncsafe, tag, text_body,
                       unsynchronise, uslt_body)


class Sizes(unittest.TestCase):
    def test_syncsafe_keeps_seven_bits_a_byte(self):
        self.assertEqual(syncsafe(0x12345), b"\x00\x04\x46\x45")
        self.assertEqual(syncsafe(128), b"\x00\x00\x01\x00")
        self.assertEqual(syncsafe(0x0FFFFFFF), b"\x7f\x7f\x7f\x7f")

    def test_v22_frame_has_a_three_byte_size_and_no_flags(self):
        self.assertEqual(frame(2, b"TT2", b"abc"), b"TT2\x00\x00\x03abc")

    def test_v23_frame_size_is_plain_big_endian(self):
        body = b"x" * 200
        self.assertEqual(frame(3, b"TIT2", body, 0x0040),
                         b"TIT2\x00\x00\x00\xc8\x00\x40" + body)

    def test_v24_frame_size_is_syncsafe(self):
        body = b"x" * 200
        self.assertEqual(frame(4, b"TIT2", body), b"TIT2\x00\x00\x01\x48\x00\x00" + body)


class Bodies(unittest.TestCase):
    def test_each_utf16_value_has_its_own_bom_and_the_last_no_terminator(self):
        self.assertEqual(text_body("a", UTF16, "b"),
                         b"\x01\xff\xfea\x00\x00\x00\xff\xfeb\x00")

    def test_utf16be_has_no_bom_and_two_nuls_between_values(self):
        self.assertEqual(text_body("Ж", UTF16BE, "b"), b"\x02\x04\x16\x00\x00\x00b")

    def test_latin1_values_are_split_by_one_nul(self):
        self.assertEqual(text_body("k", LATIN1, "v"), b"\x00k\x00v")

    def test_apic_mime_is_latin1_and_description_in_the_encoding(self):
        self.assertEqual(apic_body(b"PIC", b"image/jpeg", UTF16, 0, "d"),
                         b"\x01image/jpeg\x00\x00\xff\xfed\x00\x00\x00PIC")

    def test_pic_has_a_three_byte_format_and_no_nul_after_it(self):
        self.assertEqual(pic_body(b"P", b"JPG"), b"\x00JPG\x03\x00P")

    def test_uslt_language_comes_before_the_description(self):
        self.assertEqual(uslt_body("l", UTF8, b"rus", "д"), b"\x03rus\xd0\xb4\x00l")


class Tags(unittest.TestCase):
    def test_header_counts_frames_and_padding(self):
        self.assertEqual(tag(3, b"F", padding=2), b"ID3\x03\x00\x00\x00\x00\x00\x03F\x00\x00")

    def test_footer_repeats_the_header_backwards(self):
        self.assertEqual(tag(4, b"", padding=0, footer=True),
                         b"ID3\x04\x00\x10\x00\x00\x00\x00" + b"3DI\x04\x00\x10\x00\x00\x00\x00")

    def test_unsynchronisation_covers_the_extended_header_and_is_counted(self):
        self.assertEqual(tag(3, b"\xff\xe0", padding=0, extended=b"E", unsync=True),
                         b"ID3\x03\x00\xc0\x00\x00\x00\x04E\xff\x00\xe0")

    def test_a_given_size_stands_in_place_of_the_true_one(self):
        self.assertEqual(tag(3, b"F", padding=0, size=b"\x7f\x7f\x7f\x7f", revision=0xFF),
                         b"ID3\x03\xff\x00\x7f\x7f\x7f\x7fF")

    def test_unsynchronise_breaks_every_false_sync_and_a_final_ff(self):
        self.assertEqual(unsynchronise(b"\xff\xfb\xff\x00\xff\x10\xff"),
                         b"\xff\x00\xfb\xff\x00\x00\xff\x10\xff\x00")


class OldTag(unittest.TestCase):
    def test_fields_are_padded_with_nuls_and_cut_to_their_room(self):
        tag = id3v1(title=b"Old", artist=b"a" * 40, year=b"1986", genre=17)
        self.assertEqual(len(tag), 128)
        self.assertEqual(tag[:33], b"TAGOld" + b"\0" * 27)
        self.assertEqual(tag[33:63], b"a" * 30)
        self.assertEqual(tag[93:97], b"1986")
        self.assertEqual(tag[127], 17)


class Audio(unittest.TestCase):
    def test_frames_follow_each_other_every_417_bytes(self):
        audio = mpeg_frames(2)
        self.assertEqual(audio, (b"\xff\xfb\x90\x64" + b"\x00" * 413) * 2)
        self.assertEqual(mpeg_frames(1, b"\xff\xf3\x90\x64", 208),
                         b"\xff\xf3\x90\x64" + b"\x00" * 204)
        self.assertEqual(MPEG_HEADER, b"\xff\xfb\x90\x64")


if __name__ == "__main__":
    unittest.main()
