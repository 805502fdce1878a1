#pragma once
// The small busy window shown over its parent (the main window) while a file opens in the
// background: the file name and a picture that turns every 200 ms. It appears only when
// the open lasts longer than the delay given to delayedShow.

#include <QWidget>

#include <memory>

class QLabel;
class QTimer;

namespace Ui {
class QProgressClass;
}

class QProgress : public QWidget {
    Q_OBJECT

public:
    explicit QProgress(QWidget* parent = nullptr);
    ~QProgress() override;

    // "Opening <name>. This may take a while, please wait..." (the name as given).
    void setText(const QString& fileName);
    // Starts turning the picture and shows the window after ms milliseconds, unless
    // stop() comes first.
    void delayedShow(int ms);
    // Hides the window and stops the picture.
    void stop();

    bool isShowPending() const { return m_pendingShow; }
    int rotationIndex() const { return m_rotation; }
    QTimer* rotationTimer() const { return m_timer; }
    QLabel* textLabel() const;
    QLabel* imageLabel() const;

    // The top-left corner that centres a window of width w horizontally over `host`, its
    // top edge on the host's horizontal centre line; never left of 0.
    static QPoint placement(const QRect& host, int w);

public slots:
    void onRotate();
    void onDelayedShow();

private:
    QTimer* m_timer = nullptr;
    bool m_pendingShow = false;
    int m_rotation = 0;
    std::unique_ptr<Ui::QProgressClass> ui;
};
