// The controller's settings and where saved ones are kept between runs.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

struct Settings {
    uint8_t distance;
    uint16_t light_on_time;
    uint16_t lux_threshold;
};

// Factory values, restored by "clear" (0x08 with 0).
constexpr Settings kDefaultSettings{8, 300, 3000};

// A text file "distance=8\nlight_on_time=300\nlux_threshold=3000\n";
// no path means saved settings last as long as the process.
class SettingsStore {
public:
    explicit SettingsStore(std::string path) : path_(std::move(path)) {}

    bool load(Settings &out) const;  // false when nothing was saved
    void save(const Settings &settings) const;
    void erase() const;

private:
    std::string path_;
};

}  // namespace sim
