#pragma once
// Reader of the acceleration kit's settings files ("*.kxas"): for every codec they name,
// the kit's settings files, the default one first. The result goes to the engine at
// start-up under "accelSettings".
//
//   <AccelerationSettings>
//     <VideoSettings>
//       <CodecName>H.264</CodecName>
//       <FileName>h264_fast.cfg</FileName>
//       <SettingName>Fast</SettingName>
//       <Default>True</Default>
//     </VideoSettings>
//   </AccelerationSettings>
//
// Result: codec name -> vector of {"FileName", "SettingName", "Default" (1/0)}.

#include <QString>

#include "kxplugcore/any.h"

class QDomNode;
class QFileInfo;

// Reads every "*.kxas" file of the folder, in name order, into result (cleared first).
// Problems are only reported on the debug output; always 0.
int loadAccelerationSettings(const QString& folder, AnyDict& result);
// Adds the entries of one file.
void readAccelerationSettingsFile(const QFileInfo& file, AnyDict& result);
// Adds one "VideoSettings" entry (skipped when its codec, file or setting name is missing).
void readVideoSettings(const QDomNode& videoSettings, AnyDict& result);
// Trimmed text of the node's first direct child element of that name, or "".
QString childElementText(const QDomNode& node, const QString& name);
