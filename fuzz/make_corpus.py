#!/usr/bin/env python3
"""Writes the seed inputs in corpus/<target>/: a few valid exchanges in each
target's input layout (see the comment at the top of each *_fuzz.cpp)."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def frame(direction, cmd, *data):
    body = [0x55, direction, len(data) + 2, cmd, *data]
    return bytes(body + [sum(body) % 256])


def reply(cmd, *data):
    return frame(0xA5, cmd, *data)


def pieces(data, sizes, gaps):
    """data cut into pieces of the given sizes, each gaps[i] polls after the last."""
    out, at = b"", 0
    for size, gap in zip(sizes, gaps):
        out += bytes([(gap << 4) | (size - 1)]) + data[at:at + size]
        at += size
    assert at == len(data)
    return out


def in_pieces_of_16(data, gap=1):
    """data in pieces of 16 bytes (the last one shorter), gap polls apart."""
    sizes = [16] * (len(data) // 16) + ([len(data) % 16] if len(data) % 16 else [])
    return pieces(data, sizes, [gap] * len(sizes))


GARBAGE = bytes(0x80 + i % 0x7F for i in range(300))


def text(s):
    return s.encode("ascii")


FRAME_DATA = bytes([0x34, 0x12, 0, 3, 4, 0xA5, 0x5A, 0x78, 0x56, 0x34, 0x12, 0x9C,
                    0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0xE7] + list(range(0x80, 0x8D)))
FRAME_ANSWER = b"\r\n" + FRAME_DATA + b"\r\n\r\nOK\r\n"

SEEDS = {
    "frame_reader": {
        # op, flags, address, [stale count, stale], pieces
        "dist_whole": bytes([1, 0, 0]) + pieces(reply(0x03, 7), [6], [0]),
        "dist_ex_two_pieces": bytes([6, 0, 0]) + pieces(reply(0x03, 8), [4, 2], [0, 3]),
        "lot_stray_ahead": bytes([2, 0, 0]) + pieces(b"\x01\x02" + reply(0x05, 0x2C, 0x01), [6, 3], [1, 2]),
        "lux_ex_three_pieces": bytes([8, 0, 0]) + pieces(reply(0x07, 0xB8, 0x0B), [2, 3, 2], [0, 5, 9]),
        "saved_ex_bad_checksum": bytes([9, 0, 0]) + pieces(reply(0x09, 1)[:-1] + b"\x00", [6], [2]),
        "reg_ex_stale_reply": bytes([5, 2, 0x12, 6]) + reply(0x03, 7) + pieces(reply(0x01, 0x34), [6], [1]),
        "lot_ex_foreign_cmd": bytes([7, 0, 0]) + pieces(reply(0x07, 0x10, 0x0E) + reply(0x05, 0x2C, 0x01), [7, 7], [0, 4]),
        "dist_pending_read": bytes([1, 0x04, 0]) + pieces(reply(0x03, 9) + reply(0x03, 10), [6, 6], [0, 2]),
        "dist_ex_null": bytes([6, 1, 0]) + pieces(reply(0x03, 7), [6], [0]),
        # More than the 256-byte buffer ahead of the reply, and a header past position 128.
        "dist_ex_after_300_garbage": bytes([6, 0, 0]) + in_pieces_of_16(GARBAGE + reply(0x03, 7)),
        "lux_header_past_128": bytes([3, 0, 0]) + in_pieces_of_16(GARBAGE[:130] + reply(0x07, 0xB8, 0x0B)),
    },
    "text_reader": {
        # op (1: td_at_get_frm_data), flags, pieces
        "ok": bytes([0, 0]) + pieces(text("\r\nOK\r\n"), [6], [0]),
        "frame_data": bytes([1, 0]) + pieces(FRAME_ANSWER, [16, 16, 10], [0, 2, 4]),
        "error_with_number": bytes([0, 0]) + pieces(text("\r\nERROR 12\r\n"), [4, 8], [1, 1]),
        "busy_split_word": bytes([1, 0]) + pieces(text("\r\nBU") + text("SY\r\n"), [4, 4], [0, 7]),
        "no_length": bytes([0, 2]) + pieces(text("\r\nline\r\n\r\nNOT SUPPORT\r\n"), [16, 7], [0, 1]),
        "pending": bytes([0, 0x14]) + pieces(text("\r\nINVALID COMMAND LINE\r\n"), [12, 12], [0, 1]),
        # A line that fills the buffer up to the status word, and one that leaves it no room.
        "longest_line": bytes([1, 0]) + in_pieces_of_16(b"\r\n" + GARBAGE[:248] + b"\r\n\r\nOK"),
        "full_buffer": bytes([0, 0]) + in_pieces_of_16(GARBAGE[:260] + b"\r\nOK\r\n"),
    },
    "frame_data": {
        # outputs given (bits 0-4), flags, pieces
        "all_outputs": bytes([0x1F, 0]) + pieces(FRAME_ANSWER, [16, 16, 10], [0, 1, 1]),
        "some_outputs": bytes([0x05, 0]) + pieces(FRAME_ANSWER, [14, 14, 14], [0, 3, 3]),
        "short_line": bytes([0x1F, 0]) + pieces(b"\r\n" + FRAME_DATA[:31] + b"\r\n\r\nOK\r\n", [16, 16, 9], [0, 1, 1]),
        "busy": bytes([0x1F, 0]) + pieces(b"\r\n" + FRAME_DATA + b"\r\n\r\nBUSY\r\n", [16, 16, 12], [0, 1, 1]),
    },
    "request_parser": {
        # chunks: header (low six bits + 1: length, bit 6: idle gap before), bytes
        "frames": pieces(frame(0x5A, 0x03) + frame(0x5A, 0x04, 0x2C, 0x01), [5, 7], [0, 0]),
        "text_lines": pieces(text("AT+LTON=1,2,3\r\nAT+GETFRMDATA\r\n"), [15, 15], [0, 0]),
        "garbage_then_frame": bytes([0x03]) + b"\x01\x02\x80\x81" + bytes([0x44]) + frame(0x5A, 0x09),
        "bad_checksum": bytes([0x05]) + frame(0x5A, 0x03)[:-1] + b"\xB5",
        "u_in_text": pieces(text("AT+U=1\r\n") + frame(0x5A, 0x03), [8, 5], [0, 0]),
    },
    "command_line": {
        # arguments separated by NUL bytes
        "simulate_status": b"\0".join([b"--simulate", b"status"]),
        "port_sets": b"\0".join([b"-p", b"ttyUSB0", b"-b", b"115200", b"set", b"dist", b"5", b"set", b"lot",
                                 b"300", b"save"]),
        "json_reg": b"\0".join([b"--json", b"-p", b"/dev/pts/3", b"reg", b"write", b"0x12", b"0x34", b"reg", b"read",
                                b"18"]),
        "at_commands": b"\0".join([b"--simulate", b"at", b"flash", b"on", b"255", b"255", b"255", b"at", b"send",
                                   b"AT+GETFRMDATA", b"at", b"frame"]),
        "refused": b"\0".join([b"-p", b"x", b"set", b"dist", b"300"]),
        "apply_two_ports": b"\0".join([b"-p", b"COM5", b"-p", b"COM12", b"apply", b"floor.profile"]),
        "ports": b"ports",
    },
    "profile": {
        # a profile's text
        "dump": text("# Tandor settings profile, read from /dev/ttyUSB0\nformat = tandor-profile 1\n"
                     "dist = 8\nlot = 300\nlux = 3000\nsave = no\n"),
        "crlf_comments_bom": b"\xef\xbb\xbf" + text("# floor 2\r\n\r\n  format=tandor-profile 1  \r\n"
                                                   "\tdist=0 # nearest\r\n"),
        "out_of_range": text("format = tandor-profile 1\nlux = 70000\n"),
        "twice": text("format = tandor-profile 1\nlot = 5\nlot = 6\n"),
        "no_format": text("dist = 5\nsave = yes\n"),
    },
}

for target, seeds in SEEDS.items():
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
