// The hub's accessor lives apart from the hub itself, so code that only needs an
// EventMapper does not pull in the application object.

#include "eventmapper.h"
#include "halvexapp.h"

EventMapper* eventMapper()
{
    KxHalvexApp* a = app();
    return a ? a->eventMapper() : nullptr;
}
