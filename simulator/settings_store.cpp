/*
 * Keeps the three settings as a small text file at the store's path. With an empty path, load()
 * reports nothing saved, and save() and erase() do nothing.
 */
#include "settings_store.h"

#include <cstdio>

namespace sim {

bool SettingsStore::load(Settings &out) const {
    if (path_.empty()) return false;
    FILE *file = fopen(path_.c_str(), "r");
    if (file == nullptr) return false;
    unsigned distance = 0, light_on_time = 0, lux_threshold = 0;
    // The blanks in the fscanf pattern match the newlines save() writes. A value too large for its
    // field rejects the whole file instead of being truncated.
    const bool ok =
        fscanf(file, "distance=%u light_on_time=%u lux_threshold=%u", &distance, &light_on_time, &lux_threshold) == 3 &&
        distance <= 0xFF && light_on_time <= 0xFFFF && lux_threshold <= 0xFFFF;
    fclose(file);
    if (ok)
        out = Settings{static_cast<uint8_t>(distance), static_cast<uint16_t>(light_on_time),
                       static_cast<uint16_t>(lux_threshold)};
    return ok;
}

void SettingsStore::save(const Settings &settings) const {
    if (path_.empty()) return;
    // Write aside and rename, so a stop in the middle never leaves half a file.
    const std::string temp = path_ + ".tmp";
    FILE *file = fopen(temp.c_str(), "w");
    if (file == nullptr) return;
    fprintf(file, "distance=%u\nlight_on_time=%u\nlux_threshold=%u\n", settings.distance, settings.light_on_time,
            settings.lux_threshold);
    // The rename happens only when fclose, which flushes the data, succeeded; otherwise any
    // earlier file stays in place.
    if (fclose(file) == 0) rename(temp.c_str(), path_.c_str());
}

void SettingsStore::erase() const {
    if (!path_.empty()) remove(path_.c_str());
}

}  // namespace sim
