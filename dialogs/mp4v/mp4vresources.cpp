#include "mp4vresources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
void mp4vInitResources()
{
    Q_INIT_RESOURCE(mp4v);
}

void mp4vCleanupResources()
{
    Q_CLEANUP_RESOURCE(mp4v);
}
