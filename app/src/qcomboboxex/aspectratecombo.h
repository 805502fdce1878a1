#pragma once
// The video encoder's frame aspect ratio, bound to the encoder. The items come from the
// encoder's "aspectRange": a vector of frame aspects, or a dictionary {"min", "max"} that
// gives square pixels, 4:3, 16:9 and, when "min" is not 0, a "Custom" entry edited in a
// line edit of the page beside the combo. Item data (Qt::UserRole): the frame aspect as a
// double, 0 for square pixels, -1 for custom. A choice is written into the encoder's
// "frameAspect" at once and announced with valueChanged; a custom aspect outside
// min..max never reaches the encoder. GUI thread only.

#include <QComboBox>
#include <QString>

class KxCodec;
class QLineEdit;

// A custom aspect text: "1.85" (0 when no number) or "w:h" (-1 when either part is no
// number or h is 0).
double parseAspectRatio(const QString& text);

class AspectRateCombo : public QComboBox {
    Q_OBJECT
public:
    explicit AspectRateCombo(QWidget* parent = nullptr);

    // The page's custom edit (not owned): kept, hidden, and wired to the custom slots.
    // Called once, before the first setCodec.
    void setCustomEdit(QLineEdit* edit);
    // Binds the encoder (not owned; null unbinds and disables the combo) and fills the items.
    void setCodec(KxCodec* encoder);
    KxCodec* codec() const { return m_codec; }
    bool customMode() const { return m_customMode; }

public slots:
    void onActivated();
    // The user typed in the custom edit: the text turns red with the allowed range in its
    // tool tip while it lies outside; nothing is written.
    void onCustomChange();
    // Editing of the custom edit ended (or "Custom" was chosen): the aspect is written,
    // 4:3 in place of one outside the range.
    void onCustomFinished();

signals:
    void valueChanged();

private:
    void addChoice(double aspect, double current, bool* found);
    bool inRange(double aspect) const;
    void setEditColour(const QColor& colour);

    KxCodec* m_codec = nullptr;
    bool m_updating = false;
    QLineEdit* m_customEdit = nullptr;
    double m_lowest = 0.0;
    double m_highest = 0.0;
    bool m_customMode = false;
};
