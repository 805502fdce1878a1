#pragma once
// A timer that rotates a dash pattern: on every tick the pattern moves by `step` pixels,
// so a frame drawn with dashPattern() marches while its owner repaints on changed().

#include <QTimer>
#include <QVector>

class PatternSrv : public QTimer {
    Q_OBJECT

public:
    explicit PatternSrv(QObject* parent = nullptr);

    // Dash and gap lengths, alternating (a dash first).
    void setPattern(const QVector<qreal>& pattern);
    const QVector<qreal>& pattern() const { return m_pattern; }
    // The pattern as seen from the current offset, for QPen::setDashPattern; it always
    // begins with a dash and has an even count.
    QVector<qreal> dashPattern();

    int offset() const { return m_offset; }
    int total() const { return m_total; }
    int step() const { return m_step; }
    void setStep(int step) { m_step = step; }

signals:
    void changed();

private slots:
    void _onTimeout();

private:
    QVector<qreal> m_pattern;
    QVector<qreal> m_rotated;
    int m_total = 0;
    int m_offset = 0;
    int m_step = -2;
};
