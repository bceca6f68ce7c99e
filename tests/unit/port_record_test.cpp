// The portable half of the port list: records made from what a platform's
// lister found (Windows device details as fixed texts), the name order, and
// td_port_list's arguments.
#include <gtest/gtest.h>

#include <string>

#include "port_list.h"
#include "tandor.h"

namespace {

using tandor::PortFacts;

TEST(PortRecord, WindowsDetailsBecomeFields) {
    const struct {
        const char *name, *friendly, *manufacturer, *instance;
        const char *description, *serial;
        int vendor_id, product_id;
    } cases[] = {
        // FTDI adapter on the USB driver, its serial number last.
        {"COM5", "USB Serial Port (COM5)", "FTDI", "USB\\VID_0403&PID_6001\\A50285BI", "USB Serial Port", "A50285BI",
         0x0403, 0x6001},
        // FTDI's own bus driver: serial number and the port's letter.
        {"COM12", "USB Serial Port (COM12)", "FTDI", "FTDIBUS\\VID_0403+PID_6015+DN05JQ8NA\\0000", "USB Serial Port",
         "DN05JQ8N", 0x0403, 0x6015},
        // No serial number: Windows makes up a last part with '&'.
        {"COM3", "USB-SERIAL CH340 (COM3)", "wch.cn", "USB\\VID_1A86&PID_7523\\5&2E6B1A4F&0&2", "USB-SERIAL CH340", "",
         0x1a86, 0x7523},
        // A friendly name that names another port, or none, stays as it is.
        {"COM4", "Modem (COM9)", "", "USB\\VID_2341&PID_0043\\7533", "Modem (COM9)", "7533", 0x2341, 0x0043},
        {"com6", "Port (COM6)", "", "", "Port", "", -1, -1},
        // A machine's own UART; a port SetupAPI does not know (Wine's).
        {"COM1", "Communications Port (COM1)", "(Standard port types)", "ACPI\\PNP0501\\1", "Communications Port", "",
         -1, -1},
        {"COM7", "", "", "", "serial port", "", -1, -1},
        // IDs that are no hex numbers are none.
        {"COM8", "", "", "USB\\VID_XYZ&PID_0043\\1", "serial port", "1", -1, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PortFacts facts;
        facts.name = c.name;
        facts.description = c.friendly;
        facts.manufacturer = c.manufacturer;
        tandor::read_instance_id(c.instance, facts);
        TdPortInfo record;
        ASSERT_TRUE(tandor::port_record(facts, record));
        EXPECT_STREQ(record.name, c.name);
        EXPECT_STREQ(record.description, c.description);
        EXPECT_STREQ(record.manufacturer, c.manufacturer);
        EXPECT_STREQ(record.serial_number, c.serial);
        EXPECT_STREQ(record.by_id, "");
        EXPECT_EQ(record.vendor_id, c.vendor_id);
        EXPECT_EQ(record.product_id, c.product_id);
    }
}

TEST(PortRecord, LongTextsAreCutWhereACharacterBegins) {
    PortFacts facts;
    facts.name = "/dev/ttyUSB0";
    facts.description = std::string(TD_PORT_TEXT_CAPACITY - 2, 'a') + "\xc3\xa9";  // ends in "é": one byte too many
    facts.manufacturer = std::string(TD_PORT_TEXT_CAPACITY - 1, 'm');              // fits exactly
    facts.by_id = "/dev/serial/by-id/" + std::string(TD_PORT_PATH_CAPACITY, 'x');  // a cut path: none
    TdPortInfo record;
    ASSERT_TRUE(tandor::port_record(facts, record));
    EXPECT_EQ(std::string(record.description), std::string(TD_PORT_TEXT_CAPACITY - 2, 'a'));
    EXPECT_EQ(std::string(record.manufacturer), facts.manufacturer);
    EXPECT_STREQ(record.by_id, "");
    // A name that does not fit gives no record at all.
    facts.name = "/dev/" + std::string(TD_PORT_NAME_CAPACITY, 't');
    EXPECT_FALSE(tandor::port_record(facts, record));
}

TEST(PortRecord, NamesInOrderWithNumbersByValue) {
    const char *sorted[] = {"/dev/ttyACM0",  "/dev/ttyS2", "/dev/ttyS10", "/dev/ttyUSB0", "/dev/ttyUSB9",
                            "/dev/ttyUSB10", "COM2",       "COM5",        "COM12",        "COM100"};
    for (std::size_t i = 0; i + 1 < std::size(sorted); ++i) {
        EXPECT_TRUE(tandor::port_name_less(sorted[i], sorted[i + 1])) << sorted[i] << " before " << sorted[i + 1];
        EXPECT_FALSE(tandor::port_name_less(sorted[i + 1], sorted[i])) << sorted[i + 1] << " after " << sorted[i];
    }
    EXPECT_FALSE(tandor::port_name_less("COM5", "COM5"));
}

TEST(PortRecord, ListCountsAllAndFillsWhatFits) {
    std::vector<PortFacts> ports(3);
    ports[0].name = "COM12";
    ports[1].name = "COM5";
    ports[2].name = "COM7";
    TdPortInfo records[2] = {};
    EXPECT_EQ(tandor::deliver_ports(ports, records, 2), 3);
    EXPECT_STREQ(records[0].name, "COM5");
    EXPECT_STREQ(records[1].name, "COM7");
    EXPECT_EQ(tandor::deliver_ports(ports, nullptr, 0), 3);
}

TEST(PortRecord, ExportRefusesBadArguments) {
    TdPortInfo record;
    EXPECT_EQ(td_port_list(&record, -1), -1);
    EXPECT_EQ(td_port_list(nullptr, 1), -1);
    EXPECT_GE(td_port_list(nullptr, 0), 0);
}

}  // namespace
