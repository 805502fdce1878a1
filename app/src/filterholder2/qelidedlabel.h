#pragma once
// A label that shows its text elided to its own width (in the middle unless told
// otherwise); fullText() keeps the whole text.

#include <QLabel>

#include <memory>

class QElidedLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(Qt::TextElideMode textElideMode READ textElideMode WRITE setTextElideMode)

public:
    explicit QElidedLabel(QWidget* parent = nullptr);
    ~QElidedLabel() override;

    // The text as last given, not elided.
    QString fullText() const;
    Qt::TextElideMode textElideMode() const;
    // Re-elides in the new mode.
    void setTextElideMode(Qt::TextElideMode mode);
    // The label's alignment; the full text stays as it is.
    virtual void setAlignment(Qt::Alignment alignment);

    // Width: the contents rectangle's; height: the label's own hint.
    QSize sizeHint() const override;
    // The label's own minimum hint, 10 pixels wide.
    QSize minimumSizeHint() const override;

public slots:
    // Keeps the text as the full text and shows it elided to the width.
    void setText(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateElidedText();

    struct Private;
    std::unique_ptr<Private> d;
};
