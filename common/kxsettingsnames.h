#pragma once
// Names of the settings store and of the per-user folder. The GUI program and the capture
// program open the same store and the same folder.

// The organisation and application under which Qt keeps the settings store
// ($XDG_CONFIG_HOME/<organisation>/<application>.conf).
inline constexpr const char* kxOrganisationName = "Corvanta";
inline constexpr const char* kxOrganisationDomain = "corvanta.com";
inline constexpr const char* kxApplicationName = "KXHalvex2";

// The per-user folder below the home folder: logs, user presets, module settings.
inline constexpr const char* kxUserFolderName = ".KXHalvex2";

// The key of the user preset file, read by both programs.
inline constexpr const char* kxUserPresetFileKey = "files/userPresetFile";
