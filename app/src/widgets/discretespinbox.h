#pragma once
// An integer spin box that either steps through a fixed list of allowed values (for
// instance the frame sizes of a format) or checks typed values against its range and a
// step multiple, marking bad input in red with a bubble that says what is wrong. Leaving
// the field puts a bad value right.

#include <QSpinBox>

#include "kxplugcore/any.h"

class MessageTip;
class QMenu;

class DiscreteSpinbox : public QSpinBox {
    Q_OBJECT
public:
    explicit DiscreteSpinbox(QWidget* parent = nullptr);
    ~DiscreteSpinbox() override;

    // List mode with the entries `key` of a list of dictionaries (first-seen order, no
    // repeats); the range becomes their span and the value `value`. Entries that are not
    // dictionaries or lack a number under `key` are skipped.
    void setValueList(const AnyVector& dictionaries, const char* key, int value);
    void clearValueList();
    bool isListMode() const { return listMode; }
    const AnyVector& valueList() const { return allowedValues; }

    // Typed text is checked against the range and the multiple (values below 1 count as 1).
    void setValueCheck(bool on);
    void setMultiple(int m);
    int multipleOf() const { return multiple; }

    // Pop-up menu for the context-menu event (not owned); null: the event goes on to the parent.
    void setMenu(QMenu* m);

    // The bubble, once a complaint was shown (else null).
    MessageTip* messageTip() const { return tip; }

    void stepBy(int steps) override;
    QValidator::State validate(QString& text, int& position) const override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private slots:
    void onEditingFinished();

private:
    void setTextColor(const QColor& c) const;

    bool listMode = false;
    AnyVector allowedValues;
    bool valueCheck = false;
    int pendingValue = -1; // the last number typed, -1: none
    int multiple = 1;
    QMenu* menu = nullptr;
    mutable MessageTip* tip = nullptr;
    bool wrappingBeforeList = false;
};
