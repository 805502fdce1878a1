#pragma once
// Driving the AAC settings dialog offscreen, as a user would, while edit() runs it modally.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kxblocks/aac_a_settings.h"
#include "kxplugcore/codec.h"

namespace aactest {

// The open settings dialog among the application's windows, or null.
inline QDialog* findOpenDialog(const char* formName)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<QDialog*>(w);
        if (d && d->isVisible() && d->objectName() == QLatin1String(formName))
            return d;
    }
    return nullptr;
}

// Queues `drive` to run on the dialog once the modal run has shown it. `drive` ends the
// run (OK or Cancel); if it does not, or the dialog never shows, the run is cancelled so
// the test cannot hang. `seen` tells whether the dialog was found.
inline void whenShown(const char* formName, std::function<void(QDialog*)> drive, bool* seen)
{
    *seen = false;
    QTimer::singleShot(0, [formName, drive, seen] {
        QPointer<QDialog> d = findOpenDialog(formName);
        if (!d)
            return;
        *seen = true;
        drive(d);
        if (d && d->isVisible())   // `drive` may have deleted it
            d->reject();
    });
}

template <class W>
W* control(QWidget* dlg, const char* name)
{
    W* w = dlg->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

inline void clickOk(QDialog* d) { control<QPushButton>(d, "ok")->click(); }
inline void clickCancel(QDialog* d) { control<QPushButton>(d, "cancel")->click(); }

// Picks item `index` of a combo box with the keyboard (Home, then Down), as a user does;
// a disabled box takes no keys.
inline void pickItem(QComboBox* box, int index)
{
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(box, Qt::Key_Down);
}

inline std::vector<std::string> itemTexts(const QComboBox* box)
{
    std::vector<std::string> out;
    for (int i = 0; i < box->count(); ++i)
        out.push_back(box->itemText(i).toStdString());
    return out;
}

inline aac_a_settings blockOf(const Any& v)
{
    aac_a_settings s;
    std::memset(&s, 0, sizeof s);
    if (v.type() == Any::Block && v.size() == int(sizeof s))
        std::memcpy(&s, v.data(), sizeof s);
    return s;
}

// A codec handing out a fixed "settings" value and recording every write; "profile" and
// "samplerate" answer what the test sets.
class FakeCodec : public KxCodec {
public:
    explicit FakeCodec(Any s) : settings(std::move(s)) {}
    using KxCodec::getParam;
    void getParam(const char* name, Any& v) override
    {
        if (std::strcmp(name, "settings") == 0) v = settings;
        else if (std::strcmp(name, "profile") == 0) v = profile;
        else if (std::strcmp(name, "samplerate") == 0) v = samplerate;
        else v.clear();
    }
    int setParam(const char* name, const Any& v) override
    {
        writes.push_back(name);
        if (std::strcmp(name, "settings") == 0) settings = v;
        return 0;
    }
    const char* name() const override { return "aacaenc"; }
    Any settings;
    Any profile;
    Any samplerate;
    std::vector<std::string> writes;
};

} // namespace aactest
