#pragma once
// Shared by the MPEG-1/2 page tests: what a page emitted, and states built in one line.

#include <initializer_list>
#include <utility>
#include <vector>

#include <QSignalSpy>
#include <QVariant>

#include "kxdlg/configpage.h"

namespace mp2vtest {

struct Field {
    const char* name;
    QVariant value;
    bool enabled = true;
};

inline ConfigState stateOf(std::initializer_list<Field> fields)
{
    ConfigState s;
    for (const Field& f : fields)
        s.insert(QString::fromUtf8(f.name), f.value, f.enabled);
    return s;
}

// Records every stateChanged of a page.
class Emitted {
public:
    explicit Emitted(KxConfigPage* page)
        : m_spy(page, &KxConfigPage::stateChanged)
    {
    }
    int count() const { return m_spy.count(); }
    ConfigState at(int i) const { return m_spy.at(i).at(0).value<ConfigState>(); }
    ConfigState only() const { return count() == 1 ? at(0) : ConfigState(); }
    // The last state (a keyboard pick from no current item passes the first item too).
    ConfigState last() const { return count() ? at(count() - 1) : ConfigState(); }
    void clear() { m_spy.clear(); }

private:
    QSignalSpy m_spy;
};

} // namespace mp2vtest
