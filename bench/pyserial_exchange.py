#!/usr/bin/python3
"""The peer of the exchange benchmarks: rc_dist_get's exchange done with
pyserial, on a local port or a URL (socket://, rfc2217://).
usage: pyserial_exchange.py PORT COUNT WARMUP
       pyserial_exchange.py --open PORT COUNT
Prints one round trip (or, with --open, one open) in microseconds per line;
a failed open prints -1000."""
import sys
import time

import serial

REQUEST = bytes.fromhex("55 5A 02 03 B4")


def exchanges(port, count, warmup):
    with serial.serial_for_url(port, 9600, timeout=1) as line:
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
    return samples


def opens(port, count):
    samples = []
    for _ in range(count):
        start = time.perf_counter_ns()
        try:
            line = serial.serial_for_url(port, 9600, timeout=1)
        except serial.SerialException:
            samples.append(-1000.0)  # a failed open: -1 ms
            time.sleep(0.05)
            continue
        samples.append((time.perf_counter_ns() - start) / 1000.0)
        line.close()
        time.sleep(0.05)  # the server closes its side of the line first
    return samples


def main():
    if sys.argv[1] == "--open":
        samples = opens(sys.argv[2], int(sys.argv[3]))
    else:
        samples = exchanges(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))
    print("\n".join("%.3f" % s for s in samples))


if __name__ == "__main__":
    main()
