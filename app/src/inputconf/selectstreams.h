#pragma once
// Asks which of a source's streams to use when it offers more of a type than needed:
// every type keeps exactly its required number checked; checking one more unchecks the
// one of that type checked longest, and unchecking is refused.

#include <QDialog>
#include <QList>
#include <QStringList>
#include <memory>

class QListWidgetItem;
namespace Ui {
class SelectStreams;
}

class SelectStreams : public QDialog {
    Q_OBJECT
public:
    enum { TypeCount = 3 }; // video, audio, subtitle

    // names[t]: the names of the streams of type t (null or empty: none offered);
    // required[t]: how many streams of type t are needed (at least 1 when names exist).
    SelectStreams(const QStringList* names[TypeCount], const int required[TypeCount],
                  QWidget* parent = nullptr);
    ~SelectStreams() override;

    // Appends the chosen streams' indexes within their types: video, then audio, then
    // subtitle, each type in the order of checking (oldest first).
    void selection(QList<int>& out) const;

public slots:
    void onItemChanged(QListWidgetItem* item);

private:
    std::unique_ptr<Ui::SelectStreams> ui;
    QList<QListWidgetItem*> m_checked[TypeCount];
};
