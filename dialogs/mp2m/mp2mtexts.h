#pragma once
// Texts the multiplexer pages and dialog share. The dialog compares a received
// "Timestamp Mode" with the translated timestamp copies, the video page fills its list
// from the same names, so both render a text alike.

#include <QString>

// "All frames", "Only I and P", "Only I" (frame_timestamps 0, 1, 2), null-terminated.
extern const char* const timestampModeNames[];
// "Off", "2:3", "3:2", "2:2", null-terminated; no control shows them.
extern const char* const telecineModeNames[];

// The timestamp names translated in the general context when the plug-in is loaded.
extern const QString allFramesText;
extern const QString onlyIAndPText;
extern const QString onlyIText;
