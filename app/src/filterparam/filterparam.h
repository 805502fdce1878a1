#pragma once
// Generic editors of engine filter parameters.
//
// An engine filter describes its parameters in its parameter "paramSet": a vector of
// descriptor dictionaries, each with "name" (8-bit text, the engine name), "type" (int32:
// 0 int32, 1 double, 2 8-bit text, 3 wide text), "guiControl" (int32: 1 edit box, 2
// slider, 3 check box, 4 file name to read, 5 file name to write, 6 drop-down list),
// "range" ({"min", "max"} of the type, sliders), "allowed" (vector of values of the type,
// drop-downs) and an optional "description" (the label, read by the dialog). The engine
// decides whether a descriptor is usable (KxProcessUtil::checkParamDesc).
//
// createFilterParam turns one descriptor and the filter's current value into an editor;
// value() gives the edited value in the kind the parameter wants (an invalid Any when the
// text does not convert, or a drop-down has no selection: the filter decides), applyTo
// writes it into the filter. valueChanged() is emitted when the user has finished a
// change: Enter or leaving an edit field, releasing a slider (keyboard, wheel and page
// steps at once), any change of a check box or drop-down. A file chosen through a browse
// button only replaces the text; it reaches the filter with the next applyTo.
//
// Boxes go through the prompt layer without a parent; their titles are translatable in
// the context "FilterParam". GUI thread only.

#include <QWidget>

#include <string>

#include "kxplugcore/any.h"

class KxCodec;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

class FilterParam : public QWidget {
    Q_OBJECT

public:
    // A child of `parent` with a horizontal layout (margins 2); keeps a copy of the
    // descriptor and its "type".
    FilterParam(const AnyDict& descriptor, QWidget* parent);
    ~FilterParam() override;

    // The edited value in the parameter's kind; invalid when it does not convert.
    virtual Any value() = 0;
    // Shows a value. Emits valueChanged() only where the control's own change signal is
    // wired to it (slider, check box, drop-down).
    virtual void setValue(const Any& value) = 0;

    // The descriptor's "name".
    const char* name() const { return _name.c_str(); }
    int type() const { return _type; }
    const AnyDict& descriptor() const { return _descriptor; }

    // Sets value() on the filter under name(). When the filter refuses it (an exception
    // or a negative result) the critical box "Invalid param spec" says so and the filter
    // keeps its value; false then.
    bool applyTo(KxCodec* filter);

    // The title of every box of the editors: "Invalid param spec", translated.
    static QString boxTitle();

signals:
    void valueChanged();

protected:
    // The editor's horizontal layout.
    QHBoxLayout* row() const { return _row; }

    AnyDict _descriptor;
    int _type = -1;

private:
    std::string _name;
    QHBoxLayout* _row = nullptr;
};

// "guiControl" 1: a line edit holding the value as text.
class FilterParamEditBox : public FilterParam {
public:
    FilterParamEditBox(const AnyDict& descriptor, const Any& value, QWidget* parent);
    Any value() override;
    void setValue(const Any& value) override;
    QLineEdit* edit() const { return _edit; }

protected:
    QLineEdit* _edit = nullptr;
};

// "guiControl" 2: a value label and a horizontal slider. An int32 parameter slides over
// its "range"; a double one over 500 steps between "min" and "max".
class FilterParamSlider : public FilterParam {
    Q_OBJECT

public:
    FilterParamSlider(const AnyDict& descriptor, const Any& value, QWidget* parent);
    Any value() override;
    void setValue(const Any& value) override;
    QSlider* slider() const { return _slider; }
    QLabel* label() const { return _label; }

public slots:
    // Shows value() in the label and, unless the slider is being dragged, emits
    // valueChanged().
    void onValueChanged();

private:
    // The step of a real value: 500 x (v - min) / (max - min) rounded, halfway up; 0 when
    // min equals max.
    int stepOf(double v) const;

    QSlider* _slider = nullptr;
    QLabel* _label = nullptr;
    double _min = 0;
    double _max = 0;
};

// "guiControl" 3: a check box; the value is always the int32 0 or 1.
class FilterParamCheckBox : public FilterParam {
public:
    FilterParamCheckBox(const AnyDict& descriptor, const Any& value, QWidget* parent);
    Any value() override;
    void setValue(const Any& value) override;
    QCheckBox* checkBox() const { return _check; }

private:
    QCheckBox* _check = nullptr;
};

// "guiControl" 4 and 5: the edit box with a button that chooses a file to read (4) or to
// write (5).
class FilterParamFileBrowse : public FilterParamEditBox {
    Q_OBJECT

public:
    FilterParamFileBrowse(const AnyDict& descriptor, const Any& value, QWidget* parent);
    QPushButton* button() const { return _button; }
    bool saveMode() const { return _saveMode; }

public slots:
    void onBrowseSave();
    void onBrowseLoad();

private:
    QPushButton* _button = nullptr;
    bool _saveMode = false;
};

// "guiControl" 6: a drop-down list of the "allowed" values. At construction the last
// element equal to the value is selected, by setValue the first; without an equal one
// nothing is selected and value() is invalid.
class FilterParamDropDown : public FilterParam {
public:
    FilterParamDropDown(const AnyDict& descriptor, const Any& value, QWidget* parent);
    Any value() override;
    void setValue(const Any& value) override;
    QComboBox* comboBox() const { return _combo; }

private:
    const AnyVector& allowed() const;

    QComboBox* _combo = nullptr;
};

// The editor for a descriptor and the filter's current value (invalid when the filter
// reported none), a child of `parent`. A descriptor the engine refuses gives the critical
// box "Invalid param spec" with the engine's reason and null; a missing current value
// gives a warning and still an editor; a "guiControl" this program has no editor for, or
// an engine error while the editor is built, gives null without a message.
FilterParam* createFilterParam(const Any& value, const AnyDict& descriptor, QWidget* parent);
