#pragma once
// The keep-aspect rule of the video format sections: with "Keep Aspect Ratio" checked, a
// new width or height sends the other size too, derived from the display ratio chosen
// beside the check box ("4:3", "16:9"; truncated) or, for a free ratio ("Custom", "1:1"),
// the other size as shown. The size sent is held within the other spin box's range, so
// what is sent is what the box shows.

class ConfigState;
class KxConfigPage;
class QCheckBox;
class QComboBox;
class QSpinBox;

// The items of the ratio combo beside the check box, in order.
extern const char* const kKxAspectRatios[4];

// value is the new width (widthChanged) or height. With keep checked, puts the other
// size into state and shows it in other (signals blocked); otherwise does nothing.
void kxKeepAspect(KxConfigPage* page, const QCheckBox* keep, const QComboBox* ratio, int value,
                  bool widthChanged, QSpinBox* other, ConfigState& state);
