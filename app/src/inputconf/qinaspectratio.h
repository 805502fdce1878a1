#pragma once
// A display-aspect-ratio selector: a frame holding a tool button (current choice, a
// menu of choices, clicking steps to the next one) and a line edit for a typed ratio.
// The owner's form creates both children inside the frame; init() binds them.

#include <QFrame>
#include <QList>
#include <QString>
#include <cstdint>

class QAction;
class QLineEdit;
class QToolButton;

class QInAspectRatio : public QFrame {
    Q_OBJECT
public:
    // The fixed choices, as single-precision values.
    static constexpr double Ratio4_3 = static_cast<double>(4.0f / 3.0f);
    static constexpr double Ratio16_9 = static_cast<double>(16.0f / 9.0f);
    static constexpr double Ratio221 = static_cast<double>(2.21f);

    explicit QInAspectRatio(QWidget* parent = nullptr);

    // Binds the first child line edit and tool button and builds the menu ("Reset to
    // Original" only when withReset). Call once. Returns 0.
    int init(bool withReset);
    // Shows a stream's ratio; a width of 0 keeps the stored frame size. Emits
    // aspectChanged(ratio). Returns 0.
    int setAspect(double ratio, int width, int height);
    // The current ratio (0 = "Reset to Original") and the stored frame size. Returns 0.
    int aspect(double& ratio, int& width, int& height) const;
    // Back to the empty look ("4:3", empty disabled line edit); emits nothing.
    void reset();

    // "Reset to original" for 0, "n:d" for a fraction with both terms <= 200, else "%f".
    static QString ratioText(double x);

signals:
    void aspectChanged(double ratio);

public slots:
    void onCustomChange(const QString& text);
    void on4_3();
    void on16_9();
    void on221();
    void onCustom();
    void onSquare();
    void onOriginal();
    void onCirculate();

private:
    // The common step of the fixed choices; `label` replaces the ratio text on the button.
    void applyRatio(double x, const QString& label = QString());

    QLineEdit* m_edit = nullptr;
    QToolButton* m_button = nullptr;
    double m_customRatio = 1.0;
    double m_ratio = 0.0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    QList<QAction*> m_actions;
};
