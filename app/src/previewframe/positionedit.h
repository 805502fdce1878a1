#pragma once
// The "Set position" dialog: the user types a frame number or a time ("h:mm:ss:ms") of the
// previewed stream. A frame outside 0 .. count - 1, or a time outside 0 .. duration, turns
// its edit red and is not taken; every accepted change is announced by frameChanged().

#include <QDialog>
#include <QPalette>
#include <QString>

#include <memory>

namespace Ui {
class PositionEditClass;
}

// Seconds of a time text "h:mm:ss:mmm", read from the right: milliseconds (exactly three
// digits), then seconds and minutes (0..59), then hours (any number >= 0); parts before
// the hours are ignored. Single precision, as typed times have always been read. -1 for a
// text that does not parse (empty, leading or trailing ':', a part out of range).
float timeToSeconds(const QString& text);

class PositionEdit : public QDialog {
    Q_OBJECT

public:
    explicit PositionEdit(QWidget* parent = nullptr);
    ~PositionEdit() override;

    // Fills the dialog: title (empty: "Set position"), the stream's rate and frame count,
    // and the frame shown first. Emits frameChanged(frame).
    void setup(double frameRate, int frameCount, int frame, const QString& title);
    int selectedFrame() const { return m_frame; }
    Ui::PositionEditClass* form() const { return ui.get(); }

signals:
    void frameChanged(int frame);

public slots:
    void onFrame();
    void onPosition();

private:
    void takeFrame(int frame);

    std::unique_ptr<Ui::PositionEditClass> ui;
    double m_frameRate = 25.0;
    int m_frame = 0;
    int m_frameCount = 0;
    double m_duration = 0.0;
    QPalette m_valid;
    QPalette m_invalid;
};
