/*
 * Turns what the system reports about each serial port into fixed-size C records and hands them
 * out in natural name order. read_instance_id takes vendor, product and serial number out of a
 * backslash-separated instance ID. port_record copies each fact into its record's text fields, cut
 * at a UTF-8 character boundary. deliver_ports sorts with port_name_less and fills the caller's
 * array up to its capacity while counting every valid port. td_port_list checks its arguments and
 * turns any exception into -1.
 */
#include "port_list.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tandor {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char upper(char c) { return char(std::toupper(static_cast<unsigned char>(c))); }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

// Copies text into a field of `capacity` bytes, cut where a UTF-8 character
// begins so that no half character is left at the end.
void copy_text(std::string_view text, char *field, std::size_t capacity) {
    // One byte stays free for the terminator: ten bytes of text in an 8-byte field keep at most
    // seven.
    std::size_t length = std::min(text.size(), capacity - 1);
    // Only a cut text steps back: bytes of the form 10xxxxxx continue a character, so the cut
    // moves to the start of the character it would split.
    if (length < text.size()) {
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

// A USB ID: one to four hex digits; -1 for anything else.
int usb_id(std::string_view hex) {
    // At most four digits keep the value within 0 to 0xFFFF; "0403" gives 4*256+3 = 1027.
    if (hex.empty() || hex.size() > 4) return -1;
    int value = 0;
    for (const char c : hex) {
        const char u = upper(c);
        if (is_digit(u))
            value = value * 16 + (u - '0');
        else if (u >= 'A' && u <= 'F')
            value = value * 16 + (u - 'A' + 10);
        else
            return -1;
    }
    return value;
}

// The hex digits after a "VID_" or "PID_" tag in an instance ID.
std::string tagged_id(std::string_view id, std::string_view tag) {
    for (std::size_t at = 0; at + tag.size() <= id.size(); ++at) {
        if (!equal_ignoring_case(id.substr(at, tag.size()), tag)) continue;
        std::size_t end = at + tag.size();
        // At most four hex digits follow the tag, so "VID_0403&PID_6001" yields "0403"; a tag with
        // no digits yields an empty string, which usb_id turns into -1.
        while (end < id.size() && end - at - tag.size() < 4 && std::isxdigit(static_cast<unsigned char>(id[end])))
            ++end;
        return std::string(id.substr(at + tag.size(), end - at - tag.size()));
    }
    return {};
}

// "USB Serial Port (COM5)" names the port it belongs to; the name stands
// beside it anyway.
std::string_view without_port_name(std::string_view description, std::string_view name) {
    // For "COM5" the tail is 7 characters, " (COM5)".
    const std::size_t tail = name.size() + 3;  // " (" NAME ")"
    // A description no longer than the suffix is kept whole, so this never leaves it empty.
    if (description.size() <= tail) return description;
    const std::string_view end = description.substr(description.size() - tail);
    if (end.substr(0, 2) == " (" && end.back() == ')' && equal_ignoring_case(end.substr(2, name.size()), name))
        return description.substr(0, description.size() - tail);
    return description;
}

std::string_view default_description(const PortFacts &facts) {
    if (!facts.vendor_id.empty()) return "USB serial adapter";
    return facts.built_in ? "built-in serial port" : "serial port";
}

}  // namespace

void read_instance_id(std::string_view instance_id, PortFacts &facts) {
    facts.vendor_id = tagged_id(instance_id, "VID_");
    facts.product_id = tagged_id(instance_id, "PID_");
    facts.serial_number.clear();
    // Without a backslash there is no bus part, and the serial number stays empty.
    const std::size_t first = instance_id.find('\\');
    if (first == std::string_view::npos) return;
    const std::string_view bus = instance_id.substr(0, first);
    const std::string_view rest = instance_id.substr(first + 1);
    const std::size_t second = rest.find('\\');
    // For USB the third part is taken as the serial number only when it holds no '&'.
    if (equal_ignoring_case(bus, "USB")) {
        if (second == std::string_view::npos) return;
        const std::string_view last = rest.substr(second + 1);
        if (last.find('&') == std::string_view::npos) facts.serial_number = std::string(last);
    } else if (equal_ignoring_case(bus, "FTDIBUS")) {
        // VID_0403+PID_6001+A50285BIA: the serial number and the port's letter.
        const std::string_view ids = rest.substr(0, second);
        // plus is the second '+': from "VID_0403+PID_6001+A50285BIA" the serial is "A50285BIA",
        // and dropping its last character, the port's letter, leaves "A50285BI".
        const std::size_t plus = ids.find('+', ids.find('+') + 1);
        if (plus == std::string_view::npos || ids.find('+') == std::string_view::npos) return;
        std::string_view serial = ids.substr(plus + 1);
        if (serial.size() > 1) serial.remove_suffix(1);
        facts.serial_number = std::string(serial);
    }
}

bool port_name_less(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // "COM2" sorts before "COM10": the runs "2" and "10" differ in length, so the shorter one
        // is smaller.
        if (is_digit(a[i]) && is_digit(b[j])) {
            // Compare the digit runs by value: leading zeros aside, the
            // longer run is the larger number.
            while (i < a.size() && a[i] == '0') ++i;
            while (j < b.size() && b[j] == '0') ++j;
            std::size_t end_a = i, end_b = j;
            while (end_a < a.size() && is_digit(a[end_a])) ++end_a;
            while (end_b < b.size() && is_digit(b[end_b])) ++end_b;
            const std::string_view run_a = a.substr(i, end_a - i), run_b = b.substr(j, end_b - j);
            if (run_a.size() != run_b.size()) return run_a.size() < run_b.size();
            if (run_a != run_b) return run_a < run_b;
            i = end_a;
            j = end_b;
        } else {
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    // When one name runs out first, the shorter remainder sorts first, so "COM1" comes before
    // "COM1A".
    if ((a.size() - i) != (b.size() - j)) return a.size() - i < b.size() - j;
    return a < b;  // equal but for leading zeros: any fixed order
}

bool port_record(const PortFacts &facts, TdPortInfo &record) {
    // A name that does not fit is skipped rather than cut, so no record holds a shortened name.
    if (facts.name.empty() || facts.name.size() >= sizeof record.name) return false;
    // Zeroing leaves every text field terminated, and by_id empty when it is not copied below.
    std::memset(&record, 0, sizeof record);
    copy_text(facts.name, record.name, sizeof record.name);
    std::string_view description = without_port_name(facts.description, facts.name);
    if (description.empty()) description = default_description(facts);
    copy_text(description, record.description, sizeof record.description);
    copy_text(facts.manufacturer, record.manufacturer, sizeof record.manufacturer);
    copy_text(facts.serial_number, record.serial_number, sizeof record.serial_number);
    // A by_id path too long for the field stays empty rather than cut.
    if (facts.by_id.size() < sizeof record.by_id) copy_text(facts.by_id, record.by_id, sizeof record.by_id);
    record.vendor_id = usb_id(facts.vendor_id);
    record.product_id = usb_id(facts.product_id);
    // Both IDs or neither: a record with only a vendor ID reports -1 for both.
    if (record.vendor_id < 0 || record.product_id < 0) record.vendor_id = record.product_id = -1;
    return true;
}

int deliver_ports(std::vector<PortFacts> ports, TdPortInfo *records, int capacity) {
    std::sort(ports.begin(), ports.end(),
              [](const PortFacts &a, const PortFacts &b) { return port_name_less(a.name, b.name); });
    int count = 0;
    for (const PortFacts &facts : ports) {
        TdPortInfo record;
        if (!port_record(facts, record)) continue;
        // The count goes on past capacity, so the return tells the caller how many records a full
        // list needs.
        if (count < capacity) records[count] = record;
        ++count;
    }
    return count;
}

}  // namespace tandor

extern "C" {

TANDOR_API int TANDOR_CALL td_port_list(TdPortInfo *ports, int capacity) {
    // A null array with zero capacity is allowed and returns only the count.
    if (capacity < 0 || (ports == nullptr && capacity > 0)) return -1;
    // Nothing may leave through the C boundary: a list that could not be
    // made (out of memory) is reported as a failure.
    try {
        return tandor::deliver_ports(tandor::system_ports(), ports, capacity);
    } catch (...) {
        return -1;
    }
}

}  // extern "C"
