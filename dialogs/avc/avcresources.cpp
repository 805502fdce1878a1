#include "avcresources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
void avcInitResources()
{
    Q_INIT_RESOURCE(avc);
}

void avcCleanupResources()
{
    Q_CLEANUP_RESOURCE(avc);
}
