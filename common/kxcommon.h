#pragma once
// The export mark of what libkxcommon gives its users.

#include <QtGlobal>

#if defined(KXCOMMON_LIBRARY)
#define KXCOMMON_API Q_DECL_EXPORT
#else
#define KXCOMMON_API Q_DECL_IMPORT
#endif
