#pragma once
// The form every plug-in's BasicPage is built on (Ui::IBasicPage, "Basic Page", 410 by
// 328): a vertical layout holding the frameless frame collectionFrame for the tool box.
#include "ui_ibasicpage.h"
