#include "mp2vresources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
void mp2vInitResources()
{
    Q_INIT_RESOURCE(mp2v);
}

void mp2vCleanupResources()
{
    Q_CLEANUP_RESOURCE(mp2v);
}
