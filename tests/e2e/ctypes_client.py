#!/usr/bin/python3
"""The library's C functions called one by one through ctypes, against controller-sim.

usage: ctypes_client.py LIBTANDOR CONTROLLER_SIM
Through the Python package's own binding (python/tandor/_native.py): starts
the simulator, opens its pty, reads, writes and switches every setting,
checks the values, and stops the simulator. Exit status 0 on success.
"""
import ctypes
import errno
import os
import sys
import tempfile
import unittest
from pathlib import Path

LIBRARY, SIMULATOR = sys.argv[1], sys.argv[2]
SOURCE = Path(__file__).resolve().parents[2]
# The package's binding of the library and its tests' simulator: one of each.
sys.path[:0] = [str(SOURCE / "python"), str(SOURCE / "python" / "tests")]
os.environ["TANDOR_LIBRARY"] = LIBRARY

from simulator import Simulator  # noqa: E402
from tandor import _native  # noqa: E402


class CtypesClient(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lib = _native.library()

    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix="tandor-ctypes-")
        self.addCleanup(folder.cleanup)
        self.sim = Simulator(SIMULATOR, Path(folder.name) / "wire.log", [])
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
        pair = _native.FrameDataPair()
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
