/*
 * Registers the shared icon resource once, however often it is asked.
 */
#include "kxicons.h"

#include <QtCore/qglobal.h>

static void initIconsResource()
{
    Q_INIT_RESOURCE(icons);
}

void kxInitIcons()
{
    static const bool done = (initIconsResource(), true);
    (void)done;
}
