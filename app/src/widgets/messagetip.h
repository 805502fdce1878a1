#pragma once
// A tool-tip-like bubble that stays beside a control (for instance to say why a typed
// value is not accepted) until it is hidden.

#include <QLabel>
#include <QPointer>

class MessageTip : public QLabel {
    Q_OBJECT
public:
    explicit MessageTip(QWidget* control);
    ~MessageTip() override;

    // Shows `text` and fits the bubble to it.
    void setTipText(const QString& text);

    QWidget* control() const { return m_control; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> m_control;
};
