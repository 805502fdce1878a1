#pragma once
// Shared pieces of the kxmj2k_dlg tests: settings blocks and access to the dialog's
// controls by object name.

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <cstring>

#include "kxblocks/j2k_v_settings.h"

namespace mj2ktest {

// Bytes the dialog does not own carry this pattern, so a test sees they survive.
constexpr unsigned char kFill = 0x5A;

// A block every check accepts: 1 relative layer of 20 %, 9/7, LRCP, bare codestream.
inline j2k_v_settings validBlock()
{
    j2k_v_settings s;
    std::memset(&s, kFill, sizeof s);
    s.codeblock_width_exp = s.codeblock_height_exp = 6;
    s.precinct_width_exp = s.precinct_height_exp = 15;
    s.num_layers = 1;
    s.max_bit_depth = 16;
    s.dwt_levels = 3;
    s.cprl_subsampling = 0;
    s.flags = J2K_FLAG_JPC | J2K_FLAG_LRCP | J2K_FLAG_WAVELET_97;
    s.acceleration = 2;
    s.layer_rates[0] = 2000.0;
    for (int i = 1; i < 6; ++i)
        s.layer_rates[i] = -1.0;
    return s;
}

// The bytes between and after the named fields.
inline bool unnamedBytesKept(const j2k_v_settings& s)
{
    for (unsigned char c : s.reserved_36)
        if (c != kFill)
            return false;
    for (unsigned char c : s.reserved_104)
        if (c != kFill)
            return false;
    return true;
}

template <class T>
T* child(QWidget* dialog, const char* name)
{
    T* w = dialog->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

inline QComboBox* combo(QWidget* d, const char* n) { return child<QComboBox>(d, n); }
inline QCheckBox* check(QWidget* d, const char* n) { return child<QCheckBox>(d, n); }
inline QSpinBox* spin(QWidget* d, const char* n) { return child<QSpinBox>(d, n); }
inline QPushButton* button(QWidget* d, const char* n) { return child<QPushButton>(d, n); }
inline QLineEdit* rate(QWidget* d, int layer)
{
    return child<QLineEdit>(d, QStringLiteral("lineEdit_rate%1").arg(layer).toLatin1().constData());
}
inline QLabel* layerLabel(QWidget* d, int layer)
{
    return child<QLabel>(d, QStringLiteral("label_lyr%1").arg(layer).toLatin1().constData());
}

inline QStringList rateTexts(QWidget* d)
{
    QStringList t;
    for (int i = 1; i <= 6; ++i)
        t << rate(d, i)->text();
    return t;
}

} // namespace mj2ktest
