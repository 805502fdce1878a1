#include "mp2mresources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
void mp2mInitResources()
{
    Q_INIT_RESOURCE(mp2m);
}

void mp2mCleanupResources()
{
    Q_CLEANUP_RESOURCE(mp2m);
}
