// Win32 port: a COM device opened for overlapped transfers, one OVERLAPPED
// record with its own event shared by every read and write. The driver
// bounds each transfer by the device's time-outs (COMMTIMEOUTS); the table
// waits for the end of one that went pending up to the caller's deadline,
// and collects it before it returns, so no transfer outlives its call.
#include "port_win32.h"

#include "port_name.h"
#include "port_win32_wait.h"

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <new>

namespace tandor {

struct PortDevice {
    HANDLE handle;
    OVERLAPPED overlapped;
    InputWait wait;
    // The error with which the device went away; 0 while it is there. Also
    // set by the state query, which only looks at the device.
    mutable DWORD lost_error;
};

namespace {

// The DCB's bit fields as one 32-bit flag word, right behind BaudRate.
constexpr std::size_t kDcbFlagsOffset = offsetof(DCB, BaudRate) + sizeof(DWORD);
static_assert(offsetof(DCB, wReserved) == kDcbFlagsOffset + sizeof(uint32_t));

// Flag word rule: binary mode on; parity check, CTS/DSR flow, DTR control,
// DSR sensitivity, XON/XOFF, error char, null stripping, RTS control and
// abort-on-error off; TXContinueOnXoff and the reserved bits as they were.
constexpr uint32_t kKeptFlags = 0xFFFF8081u;
constexpr uint32_t kBinaryFlag = 1u << 0;

constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;

// Reads give up between bytes after 100 ms; reads and writes of n bytes end
// at the latest after 100 * n + 500 ms (milliseconds, in COMMTIMEOUTS order).
constexpr COMMTIMEOUTS kTimeouts = {100, 100, 500, 100, 500};
// A pending write is left to the driver's own time-out, which starts a little
// after the caller's deadline was set: it is cancelled only this long after.
constexpr DWORD kWriteGraceMs = 1000;

// Errors with which serial drivers answer on a handle whose device has gone:
// an unplugged USB adapter gives ERROR_ACCESS_DENIED or ERROR_BAD_COMMAND
// (usbser, FTDI), ERROR_GEN_FAILURE or one of the named removal codes; under
// Wine a pty whose far side hung up gives ERROR_NOT_READY to the status query
// and writes, ERROR_BROKEN_PIPE to reads. Not in the list: ERROR_OPERATION_
// ABORTED, which a purge or the wait's own cancel also gives (the status
// query after it tells a removal), and ERROR_FILE_NOT_FOUND, which belongs to
// opening a name, not to an open handle.
constexpr DWORD kErrorNoSuchDevice = 433;  // ERROR_NO_SUCH_DEVICE, not in MinGW's headers
constexpr DWORD kDeviceGoneErrors[] = {
    ERROR_ACCESS_DENIED,  ERROR_BAD_COMMAND,  ERROR_GEN_FAILURE,          ERROR_NOT_READY,
    ERROR_DEVICE_REMOVED, kErrorNoSuchDevice, ERROR_DEVICE_NOT_CONNECTED, ERROR_BROKEN_PIPE,
};

bool device_gone(DWORD error) {
    for (DWORD gone : kDeviceGoneErrors) {
        if (error == gone) return true;
    }
    return false;
}

// Notes the error of a failed operation: one of the device-gone family marks
// the device lost for good. Leaves the error as the last error.
void note_failure(PortDevice *device, DWORD error) {
    if (device_gone(error) && device->lost_error == 0) device->lost_error = error;
    SetLastError(error);
}

// A lost device fails at once with the error that it went away with.
bool fail_if_lost(const PortDevice *device) {
    if (device->lost_error == 0) return false;
    SetLastError(device->lost_error);
    return true;
}

// Every operation takes a null device and fails as on an invalid handle.
bool usable(const PortDevice *device) {
    if (device) return true;
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

// The end of a transfer that went pending, awaited up to wait_ms. One still
// running then is cancelled, by a purge of both queues (reads) or alone
// (writes); either way its end is collected, so that the driver has let go
// of the record and the caller's buffer. *done: the bytes it moved.
enum class Collected { finished, failed, ran_out };
Collected collect(PortDevice *device, DWORD wait_ms, bool purge_on_time_out, DWORD *done) {
    *done = 0;
    const bool ran_out = WaitForSingleObject(device->overlapped.hEvent, wait_ms) == WAIT_TIMEOUT;
    if (ran_out) {
        if (purge_on_time_out) {
            PurgeComm(device->handle, kPurgeAll);
            device->wait.holds_byte = false;  // it was part of the receive queue
        } else {
            CancelIoEx(device->handle, &device->overlapped);
        }
    }
    // Windows aborts a read with the purge; Wine lets it run into its read
    // time-outs (at most 100 * n + 500 ms).
    const BOOL ok = GetOverlappedResult(device->handle, &device->overlapped, done, TRUE);
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (ran_out) {
        SetLastError(ERROR_TIMEOUT);
        return Collected::ran_out;
    }
    if (!ok) note_failure(device, error);
    return ok ? Collected::finished : Collected::failed;
}

PortDevice *open(const char *port_name) {
    wchar_t wide_name[kPortNameCapacity] = {};
    const int name_length = static_cast<int>(std::strlen(port_name)) + 1;
    if (!MultiByteToWideChar(CP_ACP, 0, port_name, name_length, wide_name, kPortNameCapacity)) {
        return nullptr;
    }
    wchar_t path[kDevicePathCapacity];
    windows_device_path(wide_name, path, kDevicePathCapacity);
    HANDLE handle =
        CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;

    // Manual reset, as overlapped transfers require.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    auto *device = event ? new (std::nothrow) PortDevice{handle, {}, {}, 0} : nullptr;
    DWORD error = event ? ERROR_NOT_ENOUGH_MEMORY : GetLastError();
    if (device && open_input_wait(device->wait)) {
        device->overlapped.hEvent = event;
        return device;
    }
    if (device) {
        error = GetLastError();
        delete device;
    }
    if (event) CloseHandle(event);
    CloseHandle(handle);
    SetLastError(error);
    return nullptr;
}

bool set_line(PortDevice *device, const LineSettings *settings) {
    if (!usable(device)) return false;
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(device->handle, &dcb)) return false;
    apply_line_settings(dcb, *settings);
    return SetCommState(device->handle, &dcb);
}

bool prepare(PortDevice *device) {
    if (!usable(device)) return false;
    COMMTIMEOUTS timeouts = kTimeouts;
    return SetCommTimeouts(device->handle, &timeouts);
}

void purge(PortDevice *device) {
    if (!usable(device)) return;
    PurgeComm(device->handle, kPurgeAll);
    device->wait.holds_byte = false;  // it was part of the receive queue
}

// The receive queue as a reader sees it: the driver's count, behind the byte
// that the wait took. Clears the line errors.
uint32_t query(PortDevice *device) {
    const uint32_t held = device->wait.holds_byte ? 1 : 0;
    if (fail_if_lost(device)) return held;
    DWORD errors = 0;
    COMSTAT status = {};
    if (!ClearCommError(device->handle, &errors, &status)) {
        note_failure(device, GetLastError());
        return held;
    }
    return held + status.cbInQue;
}

// Waits until input is queued or the deadline passed; a lost device is
// never waited on.
uint32_t wait_input(PortDevice *device, int64_t deadline_us) {
    if (!usable(device)) return 0;
    const uint32_t count = query(device);
    if (count > 0 || device->lost_error != 0 || ms_until(deadline_us) == 0) return count;
    const DWORD error = wait_for_input(device->handle, device->wait, deadline_us);
    if (error != ERROR_SUCCESS) note_failure(device, error);
    return query(device);
}

// The status query waits like the POSIX one: empty queries spin for a
// moment after a request, then one sleeps until input arrives or the
// reader's deadline; after the deadline the queries are plain, so the poll
// budget still ends the reader.
uint32_t queued(PortDevice *device, int64_t deadline_us) {
    return wait_input(device, usable(device) && still_polling(device->wait) ? kNoWait : deadline_us);
}

// The byte that the wait took comes first, then the driver's queue. A read
// that went pending is awaited until the deadline, then given up with both
// queues.
IoResult read(PortDevice *device, uint8_t *buffer, uint32_t count, int64_t deadline_us) {
    if (!usable(device)) return {0, IoEnd::failed};
    uint32_t handed_out = 0;
    if (count > 0 && device->wait.holds_byte) {
        buffer[0] = device->wait.byte;
        device->wait.holds_byte = false;
        handed_out = 1;
    }
    if (count == handed_out || fail_if_lost(device)) {
        return {handed_out, handed_out > 0 ? IoEnd::done : IoEnd::failed};
    }
    DWORD done = 0;
    if (ReadFile(device->handle, buffer + handed_out, count - handed_out, &done, &device->overlapped)) {
        return {done + handed_out, IoEnd::done};
    }
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) {
        note_failure(device, error);
        return {handed_out, handed_out > 0 ? IoEnd::done : IoEnd::failed};
    }
    switch (collect(device, ms_until(deadline_us), true, &done)) {
        case Collected::ran_out: return {0, IoEnd::unfinished};
        case Collected::finished: return {done + handed_out, IoEnd::done};
        case Collected::failed: break;
    }
    return {done + handed_out, done + handed_out > 0 ? IoEnd::done : IoEnd::failed};
}

// A write that went pending ends by the device's write time-outs; its
// success is the driver's word, whatever count it moved.
IoResult write(PortDevice *device, const uint8_t *bytes, uint32_t count, int64_t deadline_us) {
    if (!usable(device) || fail_if_lost(device)) return {0, IoEnd::failed};
    device->overlapped.Offset = 0;
    device->overlapped.OffsetHigh = 0;
    DWORD done = 0;
    const BOOL ok = WriteFile(device->handle, bytes, count, &done, &device->overlapped);
    start_reply_window(device->wait);
    if (ok) return {done, IoEnd::done};
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) {
        note_failure(device, error);
        return {0, IoEnd::failed};
    }
    const Collected end = collect(device, ms_until(deadline_us) + kWriteGraceMs, false, &done);
    return {done, end == Collected::finished ? IoEnd::done : IoEnd::unfinished};
}

void close(PortDevice *device) {
    if (!usable(device)) return;
    CloseHandle(device->handle);
    CloseHandle(device->overlapped.hEvent);
    close_input_wait(device->wait);
    delete device;
}

uint32_t last_error() { return GetLastError(); }

// Looks at the device between calls too: the status query takes no bytes off
// the queue and fails with one of the device-gone errors once the device went
// away, which then stays the last error, as after a failed read. Otherwise the
// last error is kept.
bool lost(const PortDevice *device) {
    if (device == nullptr) return false;
    if (device->lost_error != 0) return true;
    const DWORD kept_error = GetLastError();
    DWORD errors = 0;
    COMSTAT status = {};
    if (!ClearCommError(device->handle, &errors, &status) && device_gone(GetLastError())) {
        device->lost_error = GetLastError();
        return true;
    }
    SetLastError(kept_error);
    return false;
}

void discard_input(PortDevice *device) {
    if (usable(device)) PurgeComm(device->handle, PURGE_RXCLEAR);
}

}  // namespace

void apply_line_settings(DCB &dcb, const LineSettings &line) {
    uint32_t flags = 0;
    std::memcpy(&flags, reinterpret_cast<const char *>(&dcb) + kDcbFlagsOffset, sizeof flags);
    flags = (flags & kKeptFlags) | kBinaryFlag;  // DTR and RTS control 0: held off
    std::memcpy(reinterpret_cast<char *>(&dcb) + kDcbFlagsOffset, &flags, sizeof flags);

    dcb.BaudRate = line.baud_rate;
    dcb.wReserved = 0;
    dcb.XonLim = 0;
    dcb.XoffLim = 0;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.XonChar = 0;
    dcb.XoffChar = 0;
    dcb.EvtChar = 0;
}

HANDLE port_handle(const PortDevice *device) { return device ? device->handle : INVALID_HANDLE_VALUE; }

const PortOps platform_port_ops = {open,       set_line, prepare,       queued, read,       write,
                                   wait_input, purge,    discard_input, close,  last_error, lost};

}  // namespace tandor
