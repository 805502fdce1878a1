#pragma once
// A property value of an input stream that the stream's decoder lets the user override,
// shown as a bold link in the input tree. Clicking it emits activated(this); the tree
// then runs the input format corrector for the parameter.

#include <QLabel>

#include <string>

#include "kxplugcore/any.h"

class InputStream;
class QTreeWidgetItem;

class InputLinkLabel : public QLabel {
    Q_OBJECT
public:
    InputLinkLabel(InputStream* stream, const Any& paramName, QTreeWidgetItem* row, QWidget* parent = nullptr);

    InputStream* stream() const { return m_stream; }
    QTreeWidgetItem* row() const { return m_row; }
    // The parameter name as 8-bit text.
    const char* paramName() const { return m_nameText.c_str(); }

    // Sets the text from the stream's current value of the parameter.
    void refresh();
    // The value text refresh() shows for a parameter value (without the link markup).
    static QString valueText(const char* paramName, const Any& value);

signals:
    void activated(InputLinkLabel* label);

public slots:
    void onLinkActivated();

private:
    InputStream* m_stream;
    QTreeWidgetItem* m_row;
    Any m_paramName;
    std::string m_nameText;
};
