#pragma once
// Blocks and widget look-ups shared by the Dolby Digital Plus dialog tests.

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QTimer>

#include <array>
#include <cstring>
#include <functional>

#include "../dolbycommon/dolby_test_blocks.h"
#include "kxblocks/ddplus_a_settings.h"

namespace ddpptest {

using Block = std::array<unsigned char, DDPLUS_A_SETTINGS_SIZE>;

// A 5.1 Dolby Digital Plus block routed by default, with recognisable bytes where the
// dialog edits nothing.
inline Block baseBlock()
{
    ddplus_a_settings s;
    dolbytest::setSharedFields(s);
    s.outputType = 0;
    s.bitrate = 448;
    s.reserved_14 = 0xAB;
    s.lineModeProfile2 = 3;
    s.rfModeProfile2 = 4;
    dolbytest::fillPattern(s.reserved_41, 86);
    Block b;
    std::memcpy(b.data(), &s, sizeof s);
    return b;
}

inline ddplus_a_settings fields(const Block& b)
{
    ddplus_a_settings s;
    std::memcpy(&s, b.data(), sizeof s);
    return s;
}

inline Block bytes(const ddplus_a_settings& s)
{
    Block b;
    std::memcpy(b.data(), &s, sizeof s);
    return b;
}

// Runs `act` on the modal dialog once it shows (from inside its event loop) and counts
// the dialogs it met. Nothing fires after the driver is gone.
class ModalDriver {
public:
    explicit ModalDriver(std::function<void(QDialog*)> act) : m_act(std::move(act))
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dlg || !dlg->isVisible())
                return;
            ++m_seen;
            m_act(dlg);
        });
        m_timer.start();
    }
    int seen() const { return m_seen; }

private:
    std::function<void(QDialog*)> m_act;
    QTimer m_timer;
    int m_seen = 0;
};

} // namespace ddpptest
