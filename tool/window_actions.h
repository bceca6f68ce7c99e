// The main window's actions beyond the form: its context menu, in this
// order, with their keys. Sedrake's --help lists them from here too.
#pragma once

struct WindowAction {
    const char *name;  // object name
    const char *text;  // in the context menu
    const char *keys;  // QKeySequence's portable text
    const char *help;  // the line in --help
};

constexpr WindowAction kTrafficAction{"traffic_action", "Traffic window", "Ctrl+T",
                                      "the traffic window: what goes over the wire"};
constexpr WindowAction kReadAllAction{"read_all_action", "Read all", "F5", "read all settings into their boxes"};
constexpr WindowAction kSaveFileAction{"save_file_action", "Save settings to file...", "Ctrl+S",
                                       "save the unit's settings to a file, as tandorctl dump"};
constexpr WindowAction kApplyFileAction{"apply_file_action", "Apply settings file...", "Ctrl+O",
                                        "apply a settings file, as tandorctl apply"};
constexpr WindowAction kWindowActions[] = {kTrafficAction, kReadAllAction, kSaveFileAction, kApplyFileAction};

// The keys that open the context menu wherever the focus is (besides a
// right click).
constexpr const char *kContextMenuKeys = "Menu, Shift+F10";
