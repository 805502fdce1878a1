#pragma once
// The output file-name edit of the output page. Without the focus it shows the whole
// output path (shortened with the elide mode when wider than the edit; whole in the tool
// tip); with the focus it shows only the base name, so the user renames the file without
// touching its folder and extension. Editing ends with Return/Enter or by leaving the edit
// (the typed text becomes the base name; textEdited is emitted) or with Escape (thrown
// away). A muxer's own folder structure is shown in square brackets inside the path but
// is no part of filename(). While focused, neither setText nor a new folder structure
// changes anything. GUI thread only.

#include <QLineEdit>
#include <QString>

#include <memory>

// The parts of the output file name.
class FilenameModel {
public:
    // Empty without a base name; else "<base>.<extension>" (no dot without an extension),
    // made absolute in the directory when there is one.
    QString path() const;
    // As path, but in "<directory>/[<folder structure>]" when a folder structure is set.
    QString displayPath() const;
    // Extension, directory and base name from the path (all empty for an empty path); the
    // folder structure stays.
    void setFromPath(const QString& path);

    QString extension;
    QString folderStructure;
    QString directory;
    QString baseName;
    Qt::TextElideMode elideMode = Qt::ElideMiddle;
    bool cancelled = false;

private:
    QString fileName() const;
};

class QFilenameEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(Qt::TextElideMode textElideMode READ textElideMode WRITE setTextElideMode)
public:
    explicit QFilenameEdit(QWidget* parent = nullptr);
    ~QFilenameEdit() override;

    // The real output path (without the folder structure).
    QString filename() const;
    // The muxer's own sub-path ("" for none); ignored while focused.
    void setFolderStructure(const QString& subPath);
    Qt::TextElideMode textElideMode() const;
    void setTextElideMode(Qt::TextElideMode mode);

public slots:
    // Shows a new output path; ignored while focused or while emitting textEdited.
    void setText(QString path);

signals:
    // The typed text was taken as the new base name.
    void textEdited();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void _setText(const QString& path);
    void refreshDisplay();
    void endEditing(bool cancel);

    std::unique_ptr<FilenameModel> m_model;
    bool m_emitting = false;
};
