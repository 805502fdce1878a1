#pragma once
// The engine's start, shared by every program: the core (init_wrapper), the user's debug
// switches, the scan of a plug-in folder and the user's module overrides. A program adds its
// own start settings before and says its own messages after; the steps and their order are
// kept here.

#include <functional>
#include <string>
#include <vector>

#include "kxplugcore/any.h"

class KxRegistry;

// What a program asks of the start.
struct KxEngineStartOptions {
    // The start dictionary of init_wrapper ("accelSettings", "userSettingsDir", "logfile").
    AnyDict settings;
    // Reads the user's debug options (kxReadDebugOptions): their "logfile" replaces the one
    // of `settings`, and their switches are applied once the core has started.
    bool debugOptions = false;
    // The folder whose plug-ins are loaded (narrow or wide text); anything else: no scan.
    Any pluginsFolder;
    // The module settings file whose overrides the registry takes, asked for only once the
    // scan has added a plug-in (its name may cost the making of a folder); unset: the
    // overrides are left as they are.
    std::function<Any()> moduleSettingsFile;
    // The other files the program reads for itself (its settings store, presets; names as
    // bytes). With the module settings file and the debug options' file they become the
    // program's own files, which no run writes (KxOutputFiles::addProgramFiles). Asked for
    // once the scan has added a plug-in.
    std::function<std::vector<std::string>()> programFiles;
};

// What the start found.
struct KxEngineStarted {
    int modulesBefore = 0; // modules registered before the scan (the core's own, at first)
    int pluginsAdded = 0;  // plug-ins the scan added
    int modulesAdded = 0;  // modules those plug-ins brought
};

// Starts the core, applies the debug switches, scans the folder, sets the overrides and
// names the program's own files, in that order. 0 when the scan added a plug-in; -1 when it added none (no folder given, a
// folder without a loadable plug-in), and the module overrides are then not read. `started`
// (may be null) receives the counts either way.
int kxStartEngine(const KxEngineStartOptions& options, KxEngineStarted* started = nullptr);

// The debug switches on `registry`: "ft_5657" and "ft_5658" are on unless `options` give
// them another value; "log_progress" is set to 1 when `options` hold it.
void kxApplyDebugOptions(KxRegistry* registry, const AnyDict& options);

// The overrides a module settings file holds (an XML dictionary file with the root
// "ModuleSettings"). 0; -1 with `overrides` empty when the file is missing, cannot be read
// or is of another kind.
int kxReadModuleOverrides(const Any& path, AnyDict& overrides);
