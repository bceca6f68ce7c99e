#!/usr/bin/python3
"""The peer of the exchange benchmark: rc_dist_get's exchange done with
pyserial. usage: pyserial_exchange.py PORT COUNT WARMUP
Prints one round trip in microseconds per line."""
import sys
import time

import serial

REQUEST = bytes.fromhex("55 5A 02 03 B4")


def main():
    port, count, warmup = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    with serial.Serial(port, 9600, timeout=1) as line:
        samples = []
        for i in range(warmup + count):
            start = time.perf_counter_ns()
            line.write(REQUEST)
            reply = line.read(6)
            elapsed = time.perf_counter_ns() - start
            if len(reply) != 6 or reply[4] != 8:
                sys.exit("bad reply %s" % reply.hex())
            if i >= warmup:
                samples.append(elapsed / 1000.0)
    print("\n".join("%.3f" % s for s in samples))


if __name__ == "__main__":
    main()
