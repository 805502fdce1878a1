#include "kxstyle.h"

#include <QStyleFactory>

namespace {
KxStyle* s_instance = nullptr;
}

KxStyle* KxStyle::instance()
{
    if (!s_instance)
        s_instance = new KxStyle();
    return s_instance;
}

KxStyle::KxStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

KxStyle::~KxStyle()
{
    if (s_instance == this)
        s_instance = nullptr;
}
