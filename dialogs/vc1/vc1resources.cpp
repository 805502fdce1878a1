#include "vc1resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
void vc1InitResources()
{
    Q_INIT_RESOURCE(vc1);
}

void vc1CleanupResources()
{
    Q_CLEANUP_RESOURCE(vc1);
}
