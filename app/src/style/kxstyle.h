#pragma once
// The program's own widget style over Qt's "Fusion" style. One instance serves the whole
// program; it is set on single widgets, never on the whole application. Deleting the
// instance (the program does so at exit) lets the next instance() call make a new one.

#include <QProxyStyle>

class KxStyle : public QProxyStyle {
    Q_OBJECT

public:
    static KxStyle* instance();
    ~KxStyle() override;

private:
    KxStyle();
};
