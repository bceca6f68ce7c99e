#!/usr/bin/python3
"""A Python program using libTandor through ctypes, against controller-sim.

usage: ctypes_client.py LIBTANDOR CONTROLLER_SIM
Starts the simulator, opens its pty, reads, writes and switches every
setting, checks the values, and stops the simulator. Exit status 0 on success.
"""
import ctypes
import errno
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

LIBRARY, SIMULATOR = sys.argv[1], sys.argv[2]


class FrameDataPair(ctypes.Structure):
    _fields_ = [("value_7", ctypes.c_uint32), ("byte_11", ctypes.c_uint8)]


def load_library(path):
    lib = ctypes.CDLL(path)
    int_p = ctypes.POINTER(ctypes.c_int)
    u8_p = ctypes.POINTER(ctypes.c_uint8)
    signatures = {
        "td_uart_open": [ctypes.c_char_p, ctypes.c_int],
        "td_uart_close": [ctypes.c_char_p],
        "rc_dist_get_ex": [int_p],
        "rc_lot_get_ex": [int_p],
        "rc_lux_get_ex": [int_p],
        "rc_cfg_save_get_ex": [int_p],
        "rc_reg_r_ex": [ctypes.c_int, int_p],
        "td_uart_state": [int_p],
        "td_at_get_frm_data": [u8_p, int_p],
        "td_at_get_frm_parse_data": [ctypes.POINTER(ctypes.c_uint16), u8_p, u8_p, u8_p,
                                     ctypes.POINTER(FrameDataPair)],
    }
    for name, args in signatures.items():
        getattr(lib, name).argtypes = args
    return lib


class Simulator:
    """controller-sim in its own process group, stopped however the test ends."""

    def __init__(self, *args):
        self.log = tempfile.NamedTemporaryFile(prefix="controller-sim-", suffix=".log", delete=False)
        # A sanitizer runtime preloaded into python is not the simulator's own.
        env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
        self.process = subprocess.Popen([SIMULATOR, "--log", self.log.name, *args],
                                        stdout=subprocess.PIPE, start_new_session=True, env=env)
        self.port = self.process.stdout.readline().decode().strip()
        if not self.port:
            self.stop()
            raise RuntimeError("controller-sim printed no device path")

    def wire_log(self):
        with open(self.log.name) as log:
            return log.read()

    def wait_for_log(self, needle, timeout=5.0):
        deadline = time.monotonic() + timeout
        while needle not in self.wire_log():
            if time.monotonic() > deadline:
                return False
            time.sleep(0.005)
        return True

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=3)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.process.stdout.close()
        os.unlink(self.log.name)


class CtypesClient(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lib = load_library(LIBRARY)

    def setUp(self):
        self.sim = Simulator()
        self.addCleanup(self.sim.stop)
        self.port = self.sim.port.encode()
        self.assertEqual(self.lib.td_uart_open(self.port, 9600), 0)
        self.addCleanup(self.lib.td_uart_close, self.port)

    def read(self, getter, *args):
        value = ctypes.c_int(-1)
        self.assertEqual(getter(*args, ctypes.byref(value)), 0, getter.__name__)
        return value.value

    def test_reads_writes_and_switches_every_setting(self):
        lib = self.lib
        self.assertEqual(self.read(lib.rc_dist_get_ex), 8)
        self.assertEqual(self.read(lib.rc_lot_get_ex), 300)
        self.assertEqual(self.read(lib.rc_lux_get_ex), 3000)
        self.assertEqual(self.read(lib.rc_cfg_save_get_ex), 0)

        for setter, getter, values in (
                (lib.rc_dist_set, lib.rc_dist_get, (0, 7, 15, 255)),
                (lib.rc_lot_set, lib.rc_lot_get, (2, 300, 7200, 65535)),
                (lib.rc_lux_set, lib.rc_lux_get, (0, 1500, 5000, 65535))):
            for value in values:
                self.assertEqual(setter(value), 0, (setter.__name__, value))
                self.assertEqual(getter(), value, (getter.__name__, value))

        self.assertEqual(lib.rc_reg_w(0x20, 0x99), 0)
        self.assertEqual(lib.rc_reg_r(0x20), 0x99)
        self.assertEqual(self.read(lib.rc_reg_r_ex, 0x21), 0)

        for switch, event in ((lib.rc_light_on, "lamp on"), (lib.rc_light_off, "lamp off"),
                              (lib.rc_radar_on, "radar on"), (lib.rc_radar_off, "radar off"),
                              (lib.rc_cfg_save_set, "settings saved")):
            self.assertEqual(switch(1) if switch is lib.rc_cfg_save_set else switch(), 1)
            self.assertTrue(self.sim.wait_for_log("EVENT " + event), event)
        self.assertEqual(self.read(lib.rc_cfg_save_get_ex), 1)
        self.assertEqual(lib.rc_cfg_save_set(0), 1)
        self.assertTrue(self.sim.wait_for_log("EVENT settings cleared"))
        self.assertEqual(lib.rc_dist_get(), 8)

        for command in (lib.td_light_on, lib.td_light_off, lib.td_flash_on, lib.td_flash_off,
                        lib.td_mesh_on, lib.td_mesh_off, lib.td_sensor_on, lib.td_sensor_off):
            self.assertEqual(command(255, 255, 255), 0, command.__name__)
        self.assertEqual(lib.td_at_send_get_nodinfo(), 0)

        line = (ctypes.c_uint8 * 256)()
        length = ctypes.c_int(-1)
        self.assertEqual(lib.td_at_get_frm_data(line, ctypes.byref(length)), 0)
        self.assertEqual(length.value, 32)
        self.assertEqual(bytes(line[:2]), b"\x34\x12")

        value_0, byte_5, byte_6, byte_18 = ctypes.c_uint16(), ctypes.c_uint8(), ctypes.c_uint8(), ctypes.c_uint8()
        pair = FrameDataPair()
        self.assertEqual(lib.td_at_get_frm_parse_data(ctypes.byref(value_0), ctypes.byref(byte_5),
                                                      ctypes.byref(byte_6), ctypes.byref(byte_18),
                                                      ctypes.byref(pair)), 0)
        self.assertEqual((value_0.value, byte_5.value, byte_6.value, pair.value_7, pair.byte_11, byte_18.value),
                         (0x1234, 0xA5, 0x5A, 0x12345678, 0x9C, 0xE7))

    def test_port_state_tells_why_an_open_failed(self):
        lib = self.lib
        error = ctypes.c_int(-1)
        self.assertEqual(lib.td_uart_state(ctypes.byref(error)), 1)
        self.assertEqual(error.value, 0)
        self.assertEqual(lib.td_uart_open(b"/nonexistent/tty-for-tandor-tests", 9600), -1)
        self.assertEqual(lib.td_uart_state(ctypes.byref(error)), 0)
        self.assertEqual(error.value, errno.ENOENT)
        self.assertEqual(lib.td_uart_state(None), 0)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
