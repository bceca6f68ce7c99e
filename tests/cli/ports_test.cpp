// tandorctl ports: the library's list, one port a line with its description
// in a column, and every field in --json.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "json_object.h"
#include "port_list.h"
#include "run_program.h"

namespace {

using tandor::test::run_program;

// getline drops each newline and yields no empty last entry after a final one, so the count equals
// the lines printed.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Compares the program against the library's own list on this machine, so it holds for whatever
// ports are present, none included.
TEST(Ports, ListsTheLibrarysPortsWithTheirDescriptions) {
    const std::vector<tandorctl::SerialPortInfo> ports = tandorctl::list_serial_ports();
    const auto text = run_program(TANDORCTL_PATH, {"ports"});
    const auto json = run_program(TANDORCTL_PATH, {"--json", "ports"});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    ASSERT_EQ(json.exit_code, 0) << json.err;
    const auto text_lines = lines_of(text.out), json_lines = lines_of(json.out);
    ASSERT_EQ(text_lines.size(), ports.size()) << text.out;
    ASSERT_EQ(json_lines.size(), ports.size()) << json.out;
    std::size_t column = std::string::npos;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const auto &port = ports[i];
        SCOPED_TRACE(port.path);
        // rfind at position 0 is a prefix test: each line must begin with the port's path followed
        // by two spaces.
        EXPECT_EQ(text_lines[i].rfind(port.path + "  ", 0), 0u) << text_lines[i];
        // The descriptions start in one column.
        const std::size_t at = text_lines[i].find(tandorctl::port_label(port));
        ASSERT_NE(at, std::string::npos) << text_lines[i];
        // The first port fixes the column, and every later line must put its label at the same
        // offset.
        if (column == std::string::npos) column = at;
        EXPECT_EQ(at, column) << text_lines[i];
        tandorctl::JsonObject expected;
        expected.text("port", port.name).text("path", port.path).text("description", port.description);
        expected.text("manufacturer", port.manufacturer).text("serial", port.serial);
        // usb_ids gives "VVVV:PPPP", e.g. "0403:6001", so characters 0 to 3 are the vid and 5
        // onward the pid. When it is empty, substr(0, 4) yields "" anyway, but substr(5) would
        // throw, hence the explicit check.
        const std::string ids = tandorctl::usb_ids(port);
        expected.text("vid", ids.substr(0, 4)).text("pid", ids.empty() ? "" : ids.substr(5)).text("by_id", port.by_id);
        EXPECT_EQ(json_lines[i], expected.str());
    }
}

// A description alone is the whole label; once manufacturer, ids and serial are set they follow in
// parentheses, the ids as four hex digits each.
TEST(Ports, LabelNamesWhatTellsAdaptersApart) {
    tandorctl::SerialPortInfo port;
    port.description = "FT232R USB UART";
    EXPECT_EQ(tandorctl::port_label(port), "FT232R USB UART");
    port.manufacturer = "FTDI";
    port.vendor_id = 0x0403;
    port.product_id = 0x6001;
    port.serial = "A50285BI";
    EXPECT_EQ(tandorctl::port_label(port), "FT232R USB UART (FTDI, 0403:6001, serial A50285BI)");
}

}  // namespace
