#pragma once
// Helpers of the output page's format controls: the limits a preset puts on the output
// (else the encoder's own), the standard frame sizes, spin-box ranges, frame rates,
// sample rates, channel counts and AAC profiles, and the P2 folder naming.

#include "kxplugcore/any.h"

class FramerateCombo;
class KxCodec;
class KxFramerate;
class KxPreset;
class OutputStream;
class QComboBox;
class QDir;
class QFilenameEdit;
class QSpinBox;
class QWidget;

// The preset's own limit when it has one, else the encoder's parameter of that name
// ("palRange", "allowedTypes", "sizeRange"); invalid when neither has it.
Any presetPalRange(const KxPreset* preset, KxCodec* encoder);
Any presetAllowedTypes(const KxPreset* preset, KxCodec* encoder);
Any presetSizeRange(const KxPreset* preset, KxCodec* encoder);

AnyVector standardFrameSizes(int wmin, int wmax, int hmin, int hmax, const char* encoderName);
void setSpinRange(int lo, int hi, int value, int step, QSpinBox* spin, const char* name);
void setEncoderFramerate(KxCodec* encoder, const KxFramerate& rate);
void updateFramerateCombo(KxCodec* encoder, FramerateCombo* combo);

// True for the Dolby Digital professional encoders "ddproaenc" and "ddplusproaenc".
bool isDolbyProCodec(KxCodec* encoder);
void fillValueCombo(const char* param, KxCodec* encoder, QComboBox* combo, const char* format);
void updateChannelsCombo(KxCodec* encoder, QComboBox* combo);
void updateAacProfiles(KxCodec* encoder, QComboBox* combo, QWidget* label);
void matchDolbyChannels(OutputStream* audioStream);

void leaveP2ContentsFolder(QDir& dir);
void correctP2Basename(KxCodec* muxer, QFilenameEdit* edit);
